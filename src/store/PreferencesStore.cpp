#include "store/PreferencesStore.h"

#include "store/PreferencesFileWriter.h"
#include "store/StoredJson.h"
#include "store/VelkoraError.h"

#include <QDir>
#include <QFile>

using StoredJson::fromUtf8;
using StoredJson::toUtf8;

static QString readableName(const QString &path) {
    return QDir::toNativeSeparators(path);
}

struct PreferencesStore::Values {
    Json json = Json::object();
};

PreferencesStore::PreferencesStore(QString directory, QObject *parent)
    : QObject(parent)
    , m_directory(std::move(directory))
    , m_lock(m_directory + QStringLiteral("/preferences.json.lock"))
    , m_values(std::make_unique<Values>()) {}

// Defined here because the unique_ptr members need the complete types to delete them. Members are
// destroyed in reverse order, so m_writer finishes its queued writes before m_lock is released and
// another process can load the file.
PreferencesStore::~PreferencesStore() = default;

QString PreferencesStore::filePath() const {
    return m_directory + QStringLiteral("/preferences.json");
}

static bool holdsTextOrTextList(const Json &value) {
    if (value.is_string())
        return true;
    // An empty list passes, since all_of holds for no elements; numbers, booleans, null and
    // objects are refused.
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const Json &e) { return e.is_string(); });
}

static Json loadValues(const QString &path) {
    QFile file(path);
    if (!file.exists())
        return Json::object();
    const QString unreadable = Texts::tr("Cannot read the preferences file %1: %2. It was left untouched; repair "
                                         "it or move it away, then start Velkora again.")
                                   .arg(readableName(path), QStringLiteral("%1"));
    if (!file.open(QIODevice::ReadOnly))
        throw VelkoraError(unreadable.arg(file.errorString()));
    Json values;
    try {
        values = Json::parse(file.readAll().toStdString());
    } catch (const Json::exception &error) { // syntax, and numbers too large for a double
        throw VelkoraError(unreadable.arg(QString::fromUtf8(error.what())));
    }
    if (!values.is_object())
        throw VelkoraError(unreadable.arg(QStringLiteral("it does not hold a JSON object")));
    for (const auto &[key, value] : values.items()) {
        if (!holdsTextOrTextList(value))
            throw VelkoraError(unreadable.arg(
                QStringLiteral("the value of \"%1\" is neither a text nor a list of texts").arg(fromUtf8(key))));
    }
    return values;
}

// The system's own words for why nothing can be written in `directory` (read-only, full, ...).
static QString whyUnwritable(const QString &directory) {
    QFile probe(directory + QStringLiteral("/.velkora-write-test"));
    QString reason;
    // A write may get no further than QFile's buffer, so flush() is needed to bring out an error
    // such as a full disk.
    if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate) || probe.write("velkora\n") < 0 || !probe.flush())
        reason = probe.errorString();
    probe.close();
    probe.remove();
    return reason.isEmpty() ? QStringLiteral("its lock file could not be written") : reason;
}

void PreferencesStore::open() {
    if (m_open)
        return;
    // The lock file lies in this folder, so the folder must exist before tryLock().
    if (!QDir().mkpath(m_directory))
        throw VelkoraError(Texts::tr("Cannot create the folder %1.").arg(readableName(m_directory)));
    // A live holder's lock never goes stale; one left by a process that is gone is taken over.
    m_lock.setStaleLockTime(0);
    if (!m_lock.tryLock(0)) {
        // LockFailedError means another holder has the lock; any other error means the lock file
        // itself could not be made, which is a problem with the folder.
        if (m_lock.error() != QLockFile::LockFailedError)
            throw VelkoraError(Texts::tr("Cannot write in the folder %1: %2. Velkora keeps its servers there; "
                                         "make it writable or free some space, then start Velkora again.")
                                   .arg(readableName(m_directory), whyUnwritable(m_directory)));
        qint64 pid = 0;
        QString host, application;
        m_lock.getLockInfo(&pid, &host, &application);
        throw VelkoraError(Texts::tr("Velkora is already running for this user (process %1). Close it first: two "
                                     "copies would overwrite each other's changes to %2.")
                               .arg(pid)
                               .arg(readableName(filePath())));
    }
    try {
        m_values->json = loadValues(filePath());
    } catch (...) {
        // m_open is still false here, so with the lock given back open() can be tried again after
        // the file is repaired.
        m_lock.unlock();
        throw;
    }
    m_writer = std::make_unique<PreferencesFileWriter>(filePath());
    // The writer emits from its pool thread; the queued connection passes the signal on in this
    // object's thread.
    connect(m_writer.get(), &PreferencesFileWriter::writeFailed, this, &PreferencesStore::writeFailed,
            Qt::QueuedConnection);
    m_open = true;
}

void PreferencesStore::requireOpen() const {
    if (!m_open)
        throw VelkoraError(Texts::tr("The preferences store is not open."));
}

std::optional<QStringList> PreferencesStore::stringList(const char *key) const {
    requireOpen();
    const auto found = m_values->json.find(key);
    if (found == m_values->json.end())
        return std::nullopt;
    // Loading accepts a text or a list under any key, so the kind is tested at each read. An
    // absent key gives nothing, while one of the wrong kind throws.
    if (!found->is_array())
        throw VelkoraError(Texts::tr("The preference \"%1\" is not a list of texts.").arg(QLatin1String(key)));
    QStringList texts;
    texts.reserve(qsizetype(found->size()));
    for (const Json &element : *found)
        texts.append(fromUtf8(element.get<std::string>()));
    return texts;
}

std::optional<QString> PreferencesStore::string(const char *key) const {
    requireOpen();
    const auto found = m_values->json.find(key);
    if (found == m_values->json.end())
        return std::nullopt;
    if (!found->is_string())
        throw VelkoraError(Texts::tr("The preference \"%1\" is not a text.").arg(QLatin1String(key)));
    return fromUtf8(found->get<std::string>());
}

void PreferencesStore::setStringList(const char *key, const QStringList &value) {
    requireOpen();
    Json texts = Json::array();
    for (const QString &text : value)
        texts.push_back(toUtf8(text));
    m_values->json[key] = std::move(texts);
    persist();
}

void PreferencesStore::setString(const char *key, const QString &value) {
    requireOpen();
    m_values->json[key] = toUtf8(value);
    persist();
}

void PreferencesStore::remove(const char *key) {
    requireOpen();
    if (m_values->json.erase(key) > 0)
        persist();
}

void PreferencesStore::clear() {
    requireOpen();
    m_values->json = Json::object();
    persist();
}

void PreferencesStore::persist() {
    // A copy, encoded on the writer's thread: the values here may change meanwhile.
    m_writer->write([values = m_values->json] { return QByteArray::fromStdString(values.dump()); });
}

void PreferencesStore::waitForWrites() {
    // Before a successful open() there is no writer, and so nothing to wait for.
    if (m_writer)
        m_writer->waitForWrites();
}
