#include "inventory/InputFile.h"

#include "store/VelkoraError.h"

#include <QFile>
#include <QFileInfo>

namespace InputFile {

std::optional<QByteArray> read(const QString &path, QList<ReadProblem> &problems) {
    const auto refuse = [&](const QString &message) {
        problems.append({{path, 0}, message});
        return std::nullopt;
    };
    const QFileInfo info(path);
    if (info.isDir())
        return refuse(Texts::tr("This is a folder, not a file."));
    // Opening a named pipe waits for a writer, for ever; a device or a socket holds no list either.
    if (info.exists() && !info.isFile())
        return refuse(Texts::tr("This is a device, a pipe or a socket, not a file."));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(Texts::tr("The file cannot be read: %1.").arg(file.errorString()));
    // One byte more than allowed tells a file at the limit from a larger one, also where the size is
    // unknown beforehand (a pipe, a device).
    const QByteArray content = file.read(InventoryLimits::kMaxFileBytes + 1);
    if (content.size() > InventoryLimits::kMaxFileBytes)
        return refuse(Texts::tr("The file is larger than 10 MB, more than any list of servers; it was not read."));
    if (file.error() != QFileDevice::NoError)
        return refuse(Texts::tr("The file cannot be read: %1.").arg(file.errorString()));
    return content;
}

} // namespace InputFile
