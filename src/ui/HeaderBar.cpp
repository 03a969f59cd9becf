/*
 * Lays out a bar of fixed height: the leading button, a gap, then the title, which takes the spare
 * width. Further buttons go in through place(), which gives each the same size and parent as the
 * leading one. The bar becomes the parent of each button it is handed, so callers can create them
 * without one.
 */
#include "ui/HeaderBar.h"

#include "ui/IconButton.h"
#include "ui/Navigator.h"
#include "ui/Style.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>

HeaderBar::HeaderBar(IconButton *leading, const QString &title, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("headerBar"));
    // The theme's own window colour, not the screen's beneath it.
    Style::fillBackground(this, QApplication::palette().color(QPalette::Window).rgba());
    setFixedHeight(56);
    auto *titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("headerTitleLabel"));
    QFont font = titleLabel->font();
    font.setPixelSize(20);
    titleLabel->setFont(font);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 16, 0);
    leading->setParent(this);
    leading->setFixedSize(48, 48);
    layout->addWidget(leading);
    layout->addSpacing(12);
    // The stretch makes the title fill the bar and pushes buttons added after it to the right
    // edge.
    layout->addWidget(titleLabel, 1);
}

void HeaderBar::addBesideLeading(IconButton *button) {
    // Item 0 is the leading button, so the first addition goes in at 1 and the next at 2: they
    // stand in call order, before the gap and the title.
    place(button, m_besideLeading++);
}

void HeaderBar::addAtEnd(IconButton *button) {
    // An index of -1 makes insertWidget() append.
    place(button, -1);
}

void HeaderBar::place(IconButton *button, int at) {
    button->setParent(this);
    button->setFixedSize(48, 48);
    // The cast relies on the constructor having installed a QHBoxLayout.
    static_cast<QHBoxLayout *>(layout())->insertWidget(at, button);
}

HeaderBar *HeaderBar::withBackAction(const QString &title, QWidget *parent) {
    auto *back = new IconButton(MaterialIcon::ArrowBack, 24, tr("Back"));
    back->setObjectName(QStringLiteral("backButton"));
    auto *bar = new HeaderBar(back, title, parent);
    // The navigator is looked up at the click, so the bar may be built before it is placed under
    // one; without a navigator the click does nothing.
    QObject::connect(back, &IconButton::clicked, bar, [bar] {
        if (auto *navigator = Navigator::of(bar))
            navigator->pop();
    });
    return bar;
}
