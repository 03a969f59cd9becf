#pragma once

#include "ui/IconButton.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <memory>

class CircularMenu;

// Identifies the menu of one home screen, through which the screen reaches that menu's state.
// Every home screen gets its own key.
class MenuKey {
public:
    CircularMenu *currentState() const { return m_menu; }

private:
    friend class CircularMenu;
    QPointer<CircularMenu> m_menu;
};

// A floating round button at the bottom-right corner that opens and closes a ring of item buttons
// with an 800 ms circular ease-in-out animation. Outside the button (and the ring, while open) it
// lets presses through to what lies beneath.
class CircularMenu : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CircularMenu)

public:
    struct Item {
        MaterialIcon::Glyph glyph;
        QString tooltip;
        QString objectName;
        std::function<void()> action;
    };
    static constexpr int kButtonDiameter = 54;
    static constexpr int kMargin = 16;
    static constexpr qreal kRingOuterDiameter = 165;
    static constexpr qreal kRingWidth = 35;
    static constexpr int kAnimationMilliseconds = 800;

    CircularMenu(std::shared_ptr<MenuKey> key, const QList<Item> &items, QWidget *parent);

    bool isOpen() const { return m_open; }
    void open();
    void close();
    void toggle();
    // How far the ring is open, from 0 (closed) to 1.
    qreal openness() const { return m_openness; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void animateTo(qreal end);
    void placeItems();
    QPointF centre() const;

    std::shared_ptr<MenuKey> m_key;
    IconButton *m_button;
    QList<IconButton *> m_items;
    QVariantAnimation m_animation;
    qreal m_openness = 0;
    bool m_open = false;
};
