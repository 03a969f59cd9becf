#include "app/MyApp.h"
#include "store/DataBase.h"
#include "store/VelkoraError.h"
#include "ui/MessageBars.h"

#include <QApplication>
#include <QCoroTask>
#include <QMessageBox>
#include <QTimer>
#include <memory>

static void reportStartUpFailure(const QString &message) {
    auto *box = new QMessageBox(QMessageBox::Critical, MyApp::title, QObject::tr("Velkora cannot start."));
    box->setInformativeText(message);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// The store and the window are main()'s: both outlive the event loop.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): main() owns both
static QCoro::Task<> startUp(DataBase &store, std::unique_ptr<MyApp> &window) {
    try {
        co_await store.init();
    } catch (const VelkoraError &failure) {
        reportStartUpFailure(failure.message());
        co_return;
    }
    window = std::make_unique<MyApp>(store);
    window->show();
    if (const QString &problem = store.passwordMigrationProblem(); !problem.isEmpty())
        warning(problem, window.get());
}

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(MyApp::title);
    QApplication::setApplicationDisplayName(MyApp::title);
    // The installed desktop entry's name: a Wayland desktop matches the window to it (icon, name).
    QApplication::setDesktopFileName(QStringLiteral("Velkora"));
    // The one store of the process; every screen is handed it.
    DataBase store(DataBase::defaultDirectory());
    std::unique_ptr<MyApp> window;
    QTimer::singleShot(0, &app, [&store, &window] { startUp(store, window); });
    return app.exec();
}
