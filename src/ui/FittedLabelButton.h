#pragma once

#include <QPushButton>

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
