#include "app/MyApp.h"
#include "app/StartUp.h"
#include "store/DataBase.h"

#include <QApplication>
#include <QTimer>
#include <memory>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(MyApp::title);
    QApplication::setApplicationDisplayName(MyApp::title);
    // The installed desktop entry's name: a Wayland desktop matches the window to it (icon, name).
    QApplication::setDesktopFileName(QStringLiteral("Velkora"));
    // The one store of the process; every screen is handed it.
    DataBase store(DataBase::defaultDirectory());
    std::unique_ptr<MyApp> window;
    QTimer::singleShot(0, &app, [&store, &window] { StartUp::run(store, window); });
    return app.exec();
}
