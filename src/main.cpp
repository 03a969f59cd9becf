#include "app/MyApp.h"
#include "app/StartUp.h"
#include "remote/DescriptorBudget.h"
#include "store/DataBase.h"

#include <QApplication>
#include <QThreadPool>
#include <QTimer>
#include <memory>

int main(int argc, char **argv) {
    // Each watched server holds a connection for as long as the watch runs: the soft limit of 1,024 open
    // files would stop it at a few hundred. Raised before any thread starts, so that every thread sees it.
    DescriptorBudget::raiseOpenFilesLimit();
    QApplication app(argc, argv);
    QApplication::setApplicationName(MyApp::title);
    QApplication::setApplicationDisplayName(MyApp::title);
    // The installed desktop entry's name: a Wayland desktop matches the window to it (icon, name).
    QApplication::setDesktopFileName(QStringLiteral("Velkora"));
    // The one store of the process; every screen is handed it.
    DataBase store(DataBase::defaultDirectory());
    std::unique_ptr<MyApp> window;
    QTimer::singleShot(0, &app, [&store, &window] { StartUp::run(store, window); });
    const int status = app.exec();
    // A pooled thread that opened a key file holds OpenSSL's state for its thread: the threads end first,
    // or libcrypto's own clean-up at exit and the thread's end would both free it.
    QThreadPool::globalInstance()->waitForDone();
    return status;
}
