#include "remote/JumpRoute.h"

#include "remote/JumpHop.h"
#include "remote/KeyUnlocker.h"
#include "remote/ServerEndpoint.h"
#include "remote/SshCommandChannel.h"
#include "store/DataBase.h"
#include "store/VelkoraError.h"

#include <QHash>
#include <QTimer>
#include <chrono>

namespace {

// How long a jump host's connection outlives its last server: a survey's next server behind it comes
// within moments, and the connection sends keep-alives meanwhile.
constexpr std::chrono::seconds kHopLinger{10};

struct KeptHop {
    std::shared_ptr<JumpHop> hop;
    std::chrono::steady_clock::time_point lastAsked;
};

// The jump hosts' connections by the way to them, on the user-interface thread.
QHash<QString, KeptHop> &keptHops() {
    // Never destroyed: the hops' threads may still run while the process exits.
    static auto *hops = new QHash<QString, KeptHop>;
    return *hops;
}

// Lets go of the connections that no server uses and none asked for lately; a connection that failed is
// of no use either. One that a server still holds lives on with it.
void letGoOfIdleHops() {
    const auto now = std::chrono::steady_clock::now();
    keptHops().removeIf([now](const auto &entry) {
        const KeptHop &kept = entry.value();
        return kept.hop->failed() || (kept.hop.use_count() == 1 && now - kept.lastAsked >= kHopLinger);
    });
    if (!keptHops().isEmpty())
        QTimer::singleShot(kHopLinger, &letGoOfIdleHops);
}

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): the store outlives its connections
QCoro::Task<> supplyLogin(DataBase &store, std::shared_ptr<JumpHop> hop, QString address,
                          std::shared_ptr<KeyUnlocker> keys) {
    try {
        ServerLogin login = co_await store.serverLogin(address);
        ServerEndpoint endpoint = endpointOf(std::move(login));
        endpoint.requireUsable();
        QCoro::Task<SshCredentials> unlocking = credentialsFor(endpoint.record.login, endpoint.password, keys);
        SshCredentials credentials = co_await std::move(unlocking);
        hop->supply({endpoint.address(), endpoint.port, endpoint.record.userName, std::move(credentials), {}});
    } catch (const VelkoraError &failure) {
        hop->refuse(failure);
    }
}

} // namespace

namespace JumpRoute {

QList<ServerRecord> serversBehind(const QString &jumpHost, const QList<ServerRecord> &stored) {
    QList<ServerRecord> behind;
    for (const ServerRecord &server : stored)
        if (!jumpHost.isEmpty() && server.jumpHost == jumpHost)
            behind.append(server);
    return behind;
}

QSet<QString> jumpHostsNamed(const QList<ServerRecord> &stored) {
    QSet<QString> named;
    for (const ServerRecord &server : stored)
        if (!server.jumpHost.isEmpty())
            named.insert(server.jumpHost);
    return named;
}

QList<ServerRecord> hopsTo(const ServerRecord &server, const QList<ServerRecord> &stored) {
    QList<ServerRecord> hops;
    QStringList seen{server.address};
    const ServerRecord *current = &server;
    while (!current->jumpHost.isEmpty()) {
        const QString &next = current->jumpHost;
        // As everywhere, the last record with an address is the one that counts.
        const auto found = std::find_if(stored.crbegin(), stored.crend(),
                                        [&](const ServerRecord &record) { return record.address == next; });
        if (found == stored.crend())
            throw VelkoraError(Texts::tr("The server %1 is reached through %2, which is no stored server.")
                                   .arg(current->address, next));
        if (seen.contains(next))
            throw VelkoraError(Texts::tr("The way to the server %1 comes round again: %2.")
                                   .arg(server.address, (seen + QStringList{next}).join(QStringLiteral(" → "))));
        seen.append(next);
        hops.append(*found);
        current = &hops.last();
    }
    return hops;
}

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): the store outlives its connections
QCoro::Task<std::shared_ptr<JumpHop>> hopTo(DataBase &store, ServerRecord server, std::shared_ptr<KeyUnlocker> keys,
                                            SshLimits limits) {
    if (server.jumpHost.isEmpty())
        co_return std::shared_ptr<JumpHop>();
    QList<ServerRecord> stored;
    for (const ServerLogin &login : store.storedLogins().servers)
        stored.append(login.record);
    const QList<ServerRecord> hops = hopsTo(server, stored);
    // From the hop next to us to the one next to the server, each over the one before it. Everything up to
    // the first co_await runs at once, so that servers asking together share the connections made here.
    const bool wasIdle = keptHops().isEmpty();
    std::shared_ptr<JumpHop> previous;
    QString way;
    QList<std::pair<std::shared_ptr<JumpHop>, QString>> newHops;
    for (auto hop = hops.crbegin(); hop != hops.crend(); ++hop) {
        way += QStringLiteral("%1@%2:%3>").arg(hop->userName, hop->address, hop->port);
        KeptHop &kept = keptHops()[way];
        if (!kept.hop || kept.hop->failed()) {
            kept.hop = std::make_shared<JumpHop>(hop->address, SshCommandChannel::knownHostsPath(), limits, previous);
            newHops.append({kept.hop, hop->address});
        }
        kept.lastAsked = std::chrono::steady_clock::now();
        previous = kept.hop;
    }
    if (wasIdle)
        QTimer::singleShot(kHopLinger, &letGoOfIdleHops);
    for (const auto &[hop, address] : newHops)
        co_await supplyLogin(store, hop, address, keys);
    co_return previous;
}

} // namespace JumpRoute
