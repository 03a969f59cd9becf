/*
 * Gives the test process one temporary home, created on first use and shared by prepare() and
 * path().
 */
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace TestHome {

// Being a local static, the folder lasts until the process exits normally, when it is removed with
// its content.
static QTemporaryDir &folder() {
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/velkora-test-home-XXXXXX"));
    return dir;
}

void prepare() {
    const QString home = folder().path();
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());
    const QString runtime = home + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    // The XDG rules want the runtime folder open to its owner alone.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
}

QString path() {
    return folder().path();
}

} // namespace TestHome
