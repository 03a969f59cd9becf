#include "app/StartUp.h"

#include "app/MyApp.h"
#include "store/DataBase.h"
#include "store/VelkoraError.h"
#include "ui/MessageBars.h"

#include <QMessageBox>
#include <optional>

namespace StartUp {

static void reportStartUpFailure(const QString &message) {
    auto *box = new QMessageBox(QMessageBox::Critical, MyApp::title, QObject::tr("Velkora cannot start."));
    box->setInformativeText(message);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// A fault no part of Velkora foresaw: the operator can only try again and pass the text on.
static QString unforeseen(const QString &fault) {
    return Texts::tr("Something unforeseen stopped it: %1. Start Velkora again; should it stop the same way, "
                     "report this text.")
        .arg(fault);
}

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): the caller owns both
QCoro::Task<> run(DataBase &store, std::unique_ptr<MyApp> &window) {
    std::optional<QString> failure;
    try {
        co_await store.init();
        window = std::make_unique<MyApp>(store);
    } catch (const VelkoraError &error) {
        failure = error.message();
    } catch (const std::exception &error) {
        failure = unforeseen(QString::fromUtf8(error.what()));
    } catch (...) {
        failure = unforeseen(Texts::tr("an exception of unknown kind"));
    }
    if (failure) {
        reportStartUpFailure(*failure);
        co_return;
    }
    window->show();
    if (const QString &problem = store.passwordMigrationProblem(); !problem.isEmpty())
        warning(problem, window.get());
}

} // namespace StartUp
