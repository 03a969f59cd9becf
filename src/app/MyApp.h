#pragma once

#include "ui/Navigator.h"

#include <QWidget>

class DataBase;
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

    // Tells the operator of `store`'s failed saves; `routes` build the screens.
    MyApp(DataBase &store, QHash<QString, Navigator::RouteBuilder> routes, QWidget *parent = nullptr);

    Navigator *navigator() const { return m_navigator; }
    Messenger *messenger() const { return m_messenger; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    Navigator *m_navigator;
    Messenger *m_messenger;
};
