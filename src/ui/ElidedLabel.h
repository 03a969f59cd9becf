#pragma once

#include <QLabel>

// A label that shows as much of its text as fits, eliding the middle, and never asks the layout for
// the width of the whole text: a 70-character name must not push the controls beside it out of view.
// The whole text is its tooltip and accessible name.
class ElidedLabel : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ElidedLabel)

public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    void setFullText(const QString &text);
    const QString &fullText() const { return m_fullText; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void elide();

    QString m_fullText;
};
