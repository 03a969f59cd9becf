#include "remote/ServerUnitsReader.h"

#include "remote/KeyUnlocker.h"
#include "remote/ServerEndpoint.h"
#include "remote/SshCommandChannel.h"
#include "store/DataBase.h"
#include "store/VelkoraError.h"

struct ServerUnitsReader::Progress {
    Progress(const DataBase &store, std::shared_ptr<KeyUnlocker> keys)
        : passwords(store)
        , keys(std::move(keys)) {}
    // Each address's stored login, or nothing when it is no longer stored.
    QList<std::optional<ServerLogin>> logins;
    QList<Reading> readings;
    qsizetype next = 0;
    DataBase::PasswordReader passwords;
    std::shared_ptr<KeyUnlocker> keys;
};

ServerUnitsReader::ServerUnitsReader(DataBase &store, SshLimits limits)
    : m_store(store)
    , m_limits(limits) {}

QCoro::Task<QList<ServerUnitsReader::Reading>> ServerUnitsReader::read(QStringList addresses) {
    Progress progress(m_store, std::make_shared<KeyUnlocker>(m_store, m_passphraseAsker, m_limits.connectTimeout));
    const StoredServers stored = m_store.storedLogins();
    for (const QString &address : std::as_const(addresses)) {
        // As the store finds a server by its address: the last record that has it.
        const auto found =
            std::find_if(stored.servers.crbegin(), stored.servers.crend(),
                         [&address](const ServerLogin &login) { return login.record.address == address; });
        progress.logins.append(found == stored.servers.crend() ? std::nullopt : std::optional(*found));
        progress.readings.append({address, std::nullopt, {}});
    }
    std::vector<QCoro::Task<>> workers;
    const qsizetype workerCount =
        std::min<qsizetype>(SshLimits::serversAtOnceWithin(m_limits.serversAtOnce), addresses.size());
    for (qsizetype i = 0; i < workerCount; ++i)
        workers.push_back(worker(progress));
    for (QCoro::Task<> &working : workers)
        co_await std::move(working);
    co_return progress.readings;
}

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): read() awaits every worker
QCoro::Task<> ServerUnitsReader::worker(Progress &progress) {
    while (progress.next < progress.logins.size()) {
        const qsizetype index = progress.next++;
        Reading &reading = progress.readings[index];
        try {
            std::optional<ServerLogin> &login = progress.logins[index];
            if (!login)
                throw VelkoraError(Texts::tr("The server %1 is no longer stored.").arg(reading.address));
            ServerLogin withPassword = co_await progress.passwords.withPassword(std::move(*login));
            reading.units = co_await readServer(std::move(withPassword), progress.keys);
        } catch (const VelkoraError &failure) {
            reading.failure = failure.message();
        }
    }
}

QCoro::Task<UnitCatalogue::ServerUnits> ServerUnitsReader::readServer(ServerLogin login,
                                                                      std::shared_ptr<KeyUnlocker> keys) {
    const ServerEndpoint endpoint = endpointOf(std::move(login));
    endpoint.requireUsable();
    // Named before the co_await: g++ 12 mishandles temporaries inside co_await expressions.
    QCoro::Task<SshCredentials> unlocking = credentialsFor(endpoint.record.login, endpoint.password, std::move(keys));
    SshCredentials credentials = co_await std::move(unlocking);
    SshCommandChannel channel(m_limits);
    co_await channel.open(endpoint.address(), endpoint.port, endpoint.record.userName, std::move(credentials));
    // Both lists at once on the one connection; neither needs sudo.
    QList<QStringList> commands{UnitCatalogue::loadedUnitsCommand(), UnitCatalogue::unitFilesCommand()};
    QCoro::Task<QList<SshCommandChannel::Outcome>> running = channel.runCommands(std::move(commands), {});
    const QList<SshCommandChannel::Outcome> outputs = co_await std::move(running);
    co_await channel.close();
    for (const SshCommandChannel::Outcome &output : outputs) {
        if (const auto *failure = std::get_if<VelkoraError>(&output))
            throw *failure;
    }
    co_return UnitCatalogue::readServerUnits(std::get<QByteArray>(outputs.at(0)), std::get<QByteArray>(outputs.at(1)));
}
