/*
 * Keeps one stack of named routes and makes the widgets' geometry, visibility, stacking order and
 * focus follow it. Routes enter through add(), which appends and calls restack(); remove() takes
 * one out and calls restack() too. restack() first settles which screens exist, then which are
 * visible, then their order, and emits stackChanged() last. The stack holds QPointers, so a screen
 * deleted elsewhere reads as null instead of dangling.
 */
#include "ui/Navigator.h"

#include "ui/DialogRoute.h"

#include <QApplication>

Navigator::Navigator(QHash<QString, RouteBuilder> routes, QWidget *parent)
    : QWidget(parent)
    , m_builders(std::move(routes)) {}

Navigator *Navigator::of(const QWidget *widget) {
    for (QObject *object = const_cast<QWidget *>(widget); object; object = object->parent()) {
        if (auto *navigator = qobject_cast<Navigator *>(object))
            return navigator;
    }
    return nullptr;
}

QWidget *Navigator::build(const QString &name) {
    const auto builder = m_builders.constFind(name);
    if (builder == m_builders.constEnd()) {
        qWarning("No route named \"%s\"", qUtf8Printable(name));
        return nullptr;
    }
    QWidget *page = (*builder)();
    // setParent() hands ownership to the navigator and leaves the page hidden; restack() shows it
    // once it is on the stack.
    page->setParent(this);
    return page;
}

QWidget *Navigator::push(const QString &name) {
    QWidget *page = build(name);
    if (page)
        add({name, page, false});
    return page;
}

QWidget *Navigator::replace(const QString &name) {
    QWidget *page = build(name);
    if (!page)
        return nullptr;
    // The old route goes once the new one is in place, so the window never shows an empty stack.
    QPointer<QWidget> old = m_stack.isEmpty() ? nullptr : m_stack.takeLast().widget;
    // The old route is already off the stack when pages are counted: replacing B by C in [A, B]
    // leaves C first and A second, so A keeps its screen.
    add({name, page, false});
    if (old)
        old->deleteLater();
    return page;
}

DialogRoute *Navigator::pushDialog(const QString &name, QWidget *content) {
    auto *dialog = new DialogRoute(content, this);
    add({name, dialog, true});
    return dialog;
}

void Navigator::pop() {
    if (!m_stack.isEmpty())
        remove(m_stack.constLast().widget);
}

void Navigator::remove(QWidget *route) {
    const auto found = std::find_if(m_stack.begin(), m_stack.end(), [&](const Route &r) { return r.widget == route; });
    if (found == m_stack.end())
        return;
    m_stack.erase(found);
    route->hide();
    // Deferred deletion lets a route be closed from a handler running inside one of its own
    // widgets.
    route->deleteLater();
    restack();
}

void Navigator::add(Route route) {
    route.widget->setGeometry(rect());
    m_stack.append(std::move(route));
    restack();
    // Keyboard input goes to the new route, never to a covered one; a route that placed the focus
    // itself when it was shown keeps its choice, and a dialog gives it to its first control, so that
    // typing right after it opens goes into its field.
    QWidget *top = m_stack.constLast().widget;
    if (top->isAncestorOf(QApplication::focusWidget()))
        return;
    if (auto *dialog = qobject_cast<DialogRoute *>(top)) {
        QWidget *first = dialog->firstControl();
        (first ? first : dialog)->setFocus(Qt::PopupFocusReason);
        return;
    }
    // The focus chain is a ring that runs on past the page, so the next widget may lie outside it;
    // the page itself then takes the focus.
    QWidget *first = top->nextInFocusChain();
    if (first && top->isAncestorOf(first) && first->focusPolicy() != Qt::NoFocus)
        first->setFocus();
    else
        top->setFocus();
}

void Navigator::restack() {
    // A null screen without the discarded mark was deleted from outside, so its entry goes; a
    // discarded page stays for its name.
    m_stack.removeIf([](const Route &r) { return r.widget.isNull() && !r.discarded; });
    keepTwoPagesAlive();
    bool covered = false;
    for (auto route = m_stack.rbegin(); route != m_stack.rend(); ++route) {
        if (route->widget)
            route->widget->setVisible(!covered);
        covered = covered || !route->isDialog;
    }
    // Raising from the bottom up leaves the top route in front. It matters after a rebuild: a page
    // made anew beneath an older dialog would otherwise cover it.
    for (const Route &route : std::as_const(m_stack)) {
        if (route.widget)
            route.widget->raise();
    }
    emit stackChanged();
}

void Navigator::keepTwoPagesAlive() {
    int pagesAbove = 0;
    for (auto route = m_stack.rbegin(); route != m_stack.rend(); ++route) {
        if (route->isDialog)
            continue; // small, and it may hold a task the operator started; it stays as it is
        ++pagesAbove;
        // With pages A, B, C, D, D counts 1 and C 2, while B and A lose their screens. B is
        // rebuilt only when it counts 1 again.
        if (pagesAbove == 1 && route->discarded) {
            route->widget = build(route->name);
            // If the build fails, the mark stays set, so the entry survives and the next restack()
            // tries again.
            route->discarded = !route->widget;
            if (route->widget)
                route->widget->setGeometry(rect());
        } else if (pagesAbove > 2 && !route->discarded) {
            route->discarded = true;
            if (QWidget *screen = route->widget.data()) {
                screen->hide();
                screen->deleteLater();
            }
            route->widget = nullptr;
        }
    }
}

QStringList Navigator::routeNames() const {
    QStringList names;
    for (const Route &route : m_stack)
        names.append(route.name);
    return names;
}

QList<QWidget *> Navigator::routes() const {
    QList<QWidget *> widgets;
    for (const Route &route : m_stack)
        widgets.append(route.widget);
    return widgets;
}

QWidget *Navigator::top() const {
    return m_stack.isEmpty() ? nullptr : m_stack.constLast().widget.data();
}

void Navigator::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    for (const Route &route : std::as_const(m_stack)) {
        if (route.widget)
            route.widget->setGeometry(rect());
    }
}
