#pragma once

#include "ui/FittedLabelButton.h"

#include <QWidget>
#include <functional>

// The forms' large button: a cell 200 wide in which a button 100 wide sits by `alignment`.
class BigButton : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BigButton)

public:
    BigButton(const QString &label, int labelSize, Qt::Alignment alignment, std::function<void()> action,
              QWidget *parent = nullptr);
    FittedLabelButton *button() const { return m_button; }

private:
    FittedLabelButton *m_button;
};
