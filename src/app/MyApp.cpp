#include "app/MyApp.h"

#include "fleet/FleetWatch.h"
#include "store/DataBase.h"
#include "ui/MessageBars.h"
#include "ui/Messenger.h"

#include <QLocale>

MyApp::MyApp(DataBase &store, const RouteTable &routes, QWidget *parent)
    : QWidget(parent)
    , m_fleet(new FleetWatch(store, {}, this))
    , m_navigator(new Navigator(routes(store, *m_fleet), this))
    , m_messenger(new Messenger(this)) {
    setObjectName(QStringLiteral("myApp"));
    setWindowTitle(title);
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    setMinimumSize(minimumWindowSize);
    setMaximumSize(maximumWindowSize);
    resize(minimumWindowSize.width(), 720);
    // A save that failed on disk is told once; the change itself stays for this run.
    for (auto notice : {&DataBase::persistenceFailed, &DataBase::snapshotReplaced})
        connect(&store, notice, this, [this](const QString &message) { warning(message, this); });
    m_navigator->push(initialRoute);
}

// No layout holds the navigator, so its size has to follow the window here.
void MyApp::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    m_navigator->setGeometry(rect());
}
