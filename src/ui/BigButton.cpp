/*
 * Wraps a FittedLabelButton in a wider cell of fixed width and runs the caller's action on each
 * click.
 */
#include "ui/BigButton.h"

#include <QVBoxLayout>

namespace {
constexpr int kCellWidth = 200;
constexpr int kButtonWidth = 100;
} // namespace

BigButton::BigButton(const QString &label, int labelSize, Qt::Alignment alignment, std::function<void()> action,
                     QWidget *parent)
    : QWidget(parent)
    , m_button(new FittedLabelButton(label, labelSize, this)) {
    // The cell leaves 200 - 100 = 100 pixels beside the button, which the alignment distributes.
    setFixedWidth(kCellWidth);
    m_button->setFixedWidth(kButtonWidth);
    connect(m_button, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_button, 0, alignment);
}
