#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// What the harnesses share around the reader each one feeds: the input as bytes, a folder for the files
// a reader opens, and a stop that libFuzzer records as a crash when an answer breaks what the reader's
// header promises.
namespace FuzzInput {

inline QByteArray bytes(const uint8_t *data, size_t size) {
    return {reinterpret_cast<const char *>(data), qsizetype(size)};
}

[[noreturn]] inline void broken(const char *promise) {
    std::fprintf(stderr, "velkora-fuzz: broken promise: %s\n", promise);
    std::abort();
}

// A temporary folder of the whole run (under TMPDIR), removed when the run ends.
inline const QString &folder() {
    static const QTemporaryDir dir;
    static const QString path = dir.isValid() ? dir.path() : QString();
    if (path.isEmpty())
        broken("a temporary folder can be made");
    return path;
}

// The folder `name` under folder(), made if need be.
inline QString subfolder(const QString &name) {
    const QString made = folder() + u'/' + name;
    if (!QDir().mkpath(made))
        broken("the harness's folders can be made");
    return made;
}

inline void write(const QString &file, const QByteArray &content) {
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(content) != content.size())
        broken("the harness's input file can be written");
}

} // namespace FuzzInput
