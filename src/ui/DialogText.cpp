/*
 * Builds the QLabels of a dialog card as children of the given parent, which then deletes them.
 */
#include "ui/DialogText.h"

#include "ui/Style.h"

#include <QFontDatabase>
#include <QLabel>

namespace DialogText {

QLabel *label(const QString &text, const char *objectName, QWidget *parent, Pitch pitch) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(objectName));
    // Keeps markup in a path or message literal; QLabel's default format would render text that
    // looks like HTML.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (pitch == Pitch::Fixed)
        label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return label;
}

QLabel *factName(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(Style::boldLabelSheet());
    return label;
}

} // namespace DialogText
