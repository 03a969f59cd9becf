#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class DialogRoute;

// One stack of named routes over the whole window. A page route covers everything beneath it; a
// dialog route is drawn over the route beneath and closes on a tap outside its card or on Escape.
// The page beneath the topmost one (where a back button leads) stays alive but hidden, so it takes no
// input; pages further down keep only their names and places: their screens are discarded, and built
// anew by their routes should they come on top again. So a long stack costs no more than two screens.
class Navigator : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Navigator)

public:
    using RouteBuilder = std::function<QWidget *()>;

    explicit Navigator(QHash<QString, RouteBuilder> routes, QWidget *parent = nullptr);

    // The navigator that shows `widget`, or null.
    static Navigator *of(const QWidget *widget);

    // Build the named route and show it on top; returns the new page (null for an unknown name).
    QWidget *push(const QString &name);
    // Build the named route and show it in place of the topmost route, which is discarded.
    QWidget *replace(const QString &name);
    // Show `content` in a dialog card over the topmost route; the navigator owns it.
    DialogRoute *pushDialog(const QString &name, QWidget *content);
    // Close the topmost route.
    void pop();
    // Close one route wherever it stands, as a dialog does when it closes.
    void remove(QWidget *route);

    QStringList routeNames() const;
    // The screens of the routes, from the bottom; null for a page route whose screen was discarded.
    QList<QWidget *> routes() const;
    QWidget *top() const;

signals:
    // A route was added or closed: the topmost route may be another one now.
    void stackChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Route {
        QString name;
        QPointer<QWidget> widget;
        bool isDialog = false;
        bool discarded = false; // a page deep in the stack whose screen was let go
    };
    QWidget *build(const QString &name);
    void add(Route route);
    void restack();
    // Discards the screens of pages more than one page below the topmost page, and builds the topmost
    // page's screen anew if it was discarded.
    void keepTwoPagesAlive();

    const QHash<QString, RouteBuilder> m_builders;
    QList<Route> m_stack;
};
