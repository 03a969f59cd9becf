#pragma once

#include <QPushButton>
#include <functional>

// A filled button whose label is shrunk as a whole to fit its width, never cut or wrapped.
class FittedLabelButton : public QPushButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FittedLabelButton)

public:
    FittedLabelButton(const QString &label, int labelSize, QWidget *parent = nullptr);
    // The factor by which the label is drawn smaller than its size (1 when it fits).
    qreal labelScale() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont labelFont() const;
    int m_labelSize;
};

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
