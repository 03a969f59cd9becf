#pragma once

#include "app/AppRoutes.h"
#include "ui/Navigator.h"

#include <QWidget>

class DataBase;
class FleetWatch;
class Messenger;

// The application's one window: the title, the size limits, the navigation stack that starts on
// "HomePage", and the message bars above it.
class MyApp : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MyApp)

public:
    static inline const QString title = QStringLiteral("Velkora");
    static inline const QString initialRoute = QStringLiteral("HomePage");
    static constexpr QSize minimumWindowSize{600, 600};
    static constexpr QSize maximumWindowSize{600, 900};

    // The named routes the window shows, made over the store and the watch.
    using RouteTable = std::function<QHash<QString, Navigator::RouteBuilder>(DataBase &, FleetWatch &)>;

    // Tells the operator of `store`'s failed saves; `routes` (the application's own unless a test shell
    // gives others) build the screens. The store must be open.
    explicit MyApp(DataBase &store, const RouteTable &routes = appRoutes, QWidget *parent = nullptr);

    FleetWatch *fleetWatch() const { return m_fleet; }
    Navigator *navigator() const { return m_navigator; }
    Messenger *messenger() const { return m_messenger; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The watch outlives every screen, so it comes first.
    FleetWatch *m_fleet;
    Navigator *m_navigator;
    Messenger *m_messenger;
};
