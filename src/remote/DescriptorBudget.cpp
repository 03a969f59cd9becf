#include "remote/DescriptorBudget.h"

#include "store/VelkoraError.h"

#include <QFile>
#include <QLocale>
#include <algorithm>
#include <atomic>
#include <dirent.h>
#include <limits>
#include <mutex>
#include <sys/resource.h>
#include <utility>

namespace {

// Where the kernel's own ceiling cannot be read: its default.
constexpr qint64 kDefaultNrOpen = 1048576;

std::atomic<qint64> &heldInAll() {
    static std::atomic<qint64> held{0};
    return held;
}

std::atomic<qint64> &heldByJumpHosts() {
    static std::atomic<qint64> held{0};
    return held;
}

qint64 kernelOpenFilesCeiling() {
    QFile file(QStringLiteral("/proc/sys/fs/nr_open"));
    bool read = false;
    const qint64 ceiling = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong(&read) : 0;
    return read && ceiling > 0 ? ceiling : kDefaultNrOpen;
}

int descriptorsOpenNow() {
    DIR *listing = opendir("/proc/self/fd");
    if (!listing)
        return 0;
    int open = 0;
    while (const dirent *entry = readdir(listing)) {
        if (entry->d_name[0] != '.')
            ++open;
    }
    closedir(listing);
    return std::max(open - 1, 0); // the listing's own
}

// What is kept for everything but the connections, measured once.
qint64 descriptorsKept() {
    static std::once_flag measured;
    static qint64 kept = 0;
    std::call_once(measured, [] { kept = DescriptorBudget::kReserve + descriptorsOpenNow(); });
    return kept;
}

// Descriptors the connections and jump hosts may hold in all.
qint64 descriptorsForConnections() {
    const std::optional<qint64> limit = DescriptorBudget::openFilesLimit();
    if (!limit)
        return std::numeric_limits<int>::max();
    return std::max<qint64>(*limit - descriptorsKept(), 0);
}

} // namespace

void DescriptorBudget::raiseOpenFilesLimit() {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        const rlim_t ceiling = rlim_t(kernelOpenFilesCeiling());
        const rlim_t wanted = files.rlim_max == RLIM_INFINITY ? ceiling : std::min(files.rlim_max, ceiling);
        if (files.rlim_cur == RLIM_INFINITY || files.rlim_cur < wanted) {
            files.rlim_cur = wanted;
            // Refused, the limit stays as it was, and the budget is sized from that.
            setrlimit(RLIMIT_NOFILE, &files);
        }
    }
    descriptorsKept();
}

std::optional<qint64> DescriptorBudget::openFilesLimit() {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return qint64(files.rlim_cur);
}

DescriptorBudget::Share::Share(int descriptors, bool byJumpHost)
    : m_byJumpHost(byJumpHost) {
    grow(descriptors);
}

DescriptorBudget::Share::~Share() {
    release();
}

DescriptorBudget::Share::Share(Share &&other) noexcept
    : m_descriptors(std::exchange(other.m_descriptors, 0))
    , m_byJumpHost(other.m_byJumpHost) {}

DescriptorBudget::Share &DescriptorBudget::Share::operator=(Share &&other) noexcept {
    if (this != &other) {
        release();
        m_descriptors = std::exchange(other.m_descriptors, 0);
        m_byJumpHost = other.m_byJumpHost;
    }
    return *this;
}

void DescriptorBudget::Share::grow(int descriptors) {
    m_descriptors += descriptors;
    heldInAll() += descriptors;
    if (m_byJumpHost)
        heldByJumpHosts() += descriptors;
}

void DescriptorBudget::Share::release() {
    heldInAll() -= m_descriptors;
    if (m_byJumpHost)
        heldByJumpHosts() -= m_descriptors;
    m_descriptors = 0;
}

int DescriptorBudget::connectionsAtOnce(int wanted) {
    const qint64 room = std::max<qint64>(descriptorsForConnections() - heldInAll(), 0);
    return int(std::clamp<qint64>(room / kPerConnection, 1, std::max(wanted, 1)));
}

bool DescriptorBudget::fitsWatch(qint64 descriptors) {
    return descriptors <= descriptorsForConnections() - heldByJumpHosts() - qint64(kFreeBesideWatch) * kPerConnection;
}

QString DescriptorBudget::notWatchedReason() {
    const QString limit = QLocale(QLocale::English, QLocale::UnitedStates).toString(openFilesLimit().value_or(0));
    return Texts::tr("Not watched: too many open files for this many servers (limit %1)").arg(limit);
}
