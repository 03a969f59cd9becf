#pragma once

#include "TestFiles.h"
#include "TestHome.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QTest>

// Files to write under the temporary home: path relative to it -> content.
using HomeFiles = QMap<QString, QByteArray>;

// Empties the temporary home's .ssh and inventory folders and writes the files.
inline void writeHomeFiles(const HomeFiles &files) {
    for (const char *folder : {".ssh", "inventory"})
        QDir(TestHome::path() + QLatin1Char('/') + QLatin1String(folder)).removeRecursively();
    for (auto file = files.cbegin(); file != files.cend(); ++file) {
        const QString path = TestHome::path() + QLatin1Char('/') + file.key();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QVERIFY2(writeTextFile(path, file.value()), qPrintable(path));
    }
}

// A text with the temporary home written as "~", so that expected texts stay short and fixed.
inline QString homeAsTilde(QString text) {
    return text.replace(TestHome::path(), QStringLiteral("~"));
}
