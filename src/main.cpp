#include "app/AppRoutes.h"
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
    auto *box = new QMessageBox(QMessageBox::Critical, MyApp::title, QStringLiteral("Velkora cannot start."));
    box->setInformativeText(message);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): main()'s window outlives the event loop
static QCoro::Task<> startUp(std::unique_ptr<MyApp> &window) {
    try {
        co_await DataBase::instance().init();
    } catch (const std::exception &failure) {
        reportStartUpFailure(describeFailure(failure));
        co_return;
    }
    window = std::make_unique<MyApp>(appRoutes());
    window->show();
    if (const QString &problem = DataBase::instance().passwordMigrationProblem(); !problem.isEmpty())
        warning(problem, window.get());
}

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(MyApp::title);
    QApplication::setApplicationDisplayName(MyApp::title);
    std::unique_ptr<MyApp> window;
    QTimer::singleShot(0, &app, [&window] { startUp(window); });
    return app.exec();
}
