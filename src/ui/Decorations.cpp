/*
 * Builds the trimmings of a screen: a header bar, a floating home button and a one-line caution.
 * The home button and the caution are configured here and handed back, owned by the parent passed
 * in. The home button keeps its corner through an anchor object that filters the parent's events
 * and is deleted along with the button.
 */
#include "ui/Decorations.h"

#include "ui/MaterialIcon.h"
#include "ui/Navigator.h"
#include "ui/Style.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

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
    // withBackAction creates its button without a parent, so this is where the bar becomes its
    // owner.
    leading->setParent(this);
    leading->setFixedSize(48, 48);
    layout->addWidget(leading);
    layout->addSpacing(12);
    layout->addWidget(titleLabel, 1);
}

HeaderBar *HeaderBar::withBackAction(const QString &title, QWidget *parent) {
    auto *back = new IconButton(MaterialIcon::ArrowBack, 24, tr("Back"));
    back->setObjectName(QStringLiteral("backButton"));
    auto *bar = new HeaderBar(back, title, parent);
    // The navigator is looked up at the click, so the bar can be built before it is placed under
    // one. Without a navigator the click does nothing.
    QObject::connect(back, &IconButton::clicked, bar, [bar] {
        if (auto *navigator = Navigator::of(bar))
            navigator->pop();
    });
    return bar;
}

namespace {

class BottomRightAnchor : public QObject {
public:
    BottomRightAnchor(QWidget *floating, int margin)
        : QObject(floating)
        , m_floating(floating)
        , m_margin(margin) {
        // The floating widget needs its parent by now; a later change of parent would leave the
        // filter on the old one.
        floating->parentWidget()->installEventFilter(this);
        place();
    }
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Resize)
            place();
        return false;
    }

private:
    void place() {
        const QSize area = m_floating->parentWidget()->size();
        // In a 400 by 300 parent, a 50 by 50 widget with margin 16 goes to x = 400 - 16 - 50 = 334
        // and y = 300 - 16 - 50 = 234.
        m_floating->move(area.width() - m_margin - m_floating->width(),
                         area.height() - m_margin - m_floating->height());
        m_floating->raise();
    }
    QWidget *m_floating;
    int m_margin;
};

} // namespace

void anchorToBottomRight(QWidget *floating, int margin) {
    new BottomRightAnchor(floating, margin);
}

IconButton *makeHomeButton(QWidget *parent) {
    auto *home = new IconButton(MaterialIcon::Home, 50, QCoreApplication::translate("HomeButton", "Home"), parent);
    home->setObjectName(QStringLiteral("homeButton"));
    home->setHoverColor(QColor::fromRgba(Style::homeHoverColor));
    // The size must be fixed before anchoring, since place() computes the corner from the widget's
    // current width and height.
    home->setFixedSize(home->sizeHint());
    anchorToBottomRight(home, 16);
    return home;
}

namespace {

class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    // With no minimum width a layout can make the label narrower than its text, which paintEvent
    // then shortens.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignCenter, fontMetrics().elidedText(text(), Qt::ElideRight, width()));
    }
};

} // namespace

QLabel *makeCautionLine(const QString &text, QWidget *parent) {
    auto *line = new ElidedLabel(text, parent);
    line->setObjectName(QStringLiteral("cautionLabel"));
    QFont font = line->font();
    font.setPixelSize(12);
    font.setBold(true);
    line->setFont(font);
    Style::colorText(line, Style::cautionTextColor);
    return line;
}
