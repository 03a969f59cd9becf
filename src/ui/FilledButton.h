#pragma once

#include <QPushButton>

#include <algorithm>

// A push button drawn as a rounded block of colour with its text centred: the colours come from its
// palette (Button, Dark while held down, ButtonText; see Style::colorFilledButton), so a list of hundreds
// of them costs no style sheet each.
class FilledButton : public QPushButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FilledButton)

public:
    explicit FilledButton(int padding, QWidget *parent = nullptr);
    FilledButton(const QString &text, int padding, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    // The width left for text inside the padding.
    int textRoom() const { return std::max(width() - 2 * m_padding, 0); }

private:
    int m_padding;
};
