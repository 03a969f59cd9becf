#pragma once

#include <QWidget>

class QScrollArea;

// The full-window layer of a dialog route: a dimmed backdrop with the dialog's card in the middle. The card
// is as wide as a card gets (or the window allows) and as tall as its wrapped text needs at that width; a
// card taller than the window scrolls.
class DialogRoute : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DialogRoute)

public:
    // The widest a card's content gets.
    static constexpr int kContentWidth = 472;

    DialogRoute(QWidget *content, QWidget *parent);
    // Close this dialog's route.
    void close();
    // Close the dialog route that shows `content`.
    static void closeFor(const QWidget *content);

    // The control that takes the keyboard when the dialog opens: its first field or button.
    QWidget *firstControl() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // Tab and Backtab cycle within the card: nothing beneath an open dialog takes keys.
    bool focusNextPrevChild(bool next) override;

private:
    bool takesTabFocus(const QWidget *widget) const;
    void placeCard();

    QScrollArea *m_scroll;
    QWidget *m_page; // the scrolled canvas the card is centred on
    QWidget *m_card;
};
