#pragma once

#include <QLabel>

// The forms' caution: a single line of small bold dark-brown type, cut off with an ellipsis where it
// does not fit.
class CautionLine : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CautionLine)

public:
    CautionLine(const QString &text, QWidget *parent);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
