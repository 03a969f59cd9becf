#pragma once

#include "remote/PassphraseRequest.h"
#include "remote/SshLimits.h"
#include "remote/UnitCatalogue.h"

#include <QCoroTask>
#include <optional>

class DataBase;
class KeyUnlocker;
struct ServerLogin;

// Reads the units of some stored servers on demand: each server's two lists over a connection of its own,
// several servers at once as the survey reads them, without sudo. Keeps no state; make one for each read.
class ServerUnitsReader {
public:
    // One server's lists, or why they could not be read.
    struct Reading {
        QString address;
        std::optional<UnitCatalogue::ServerUnits> units;
        QString failure;
    };

    explicit ServerUnitsReader(DataBase &store, SshLimits limits = {});
    // Who is asked for a key file's passphrase the keyring does not hold; without one, such servers fail.
    void setPassphraseAsker(PassphraseAsker asker) { m_passphraseAsker = std::move(asker); }

    // The stored servers with these addresses, each one's reading in the order given; an address no
    // longer stored fails alone.
    QCoro::Task<QList<Reading>> read(QStringList addresses);

private:
    struct Progress;
    // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): read() awaits every worker
    QCoro::Task<> worker(Progress &progress);
    // Throws VelkoraError when the server could not be read.
    QCoro::Task<UnitCatalogue::ServerUnits> readServer(ServerLogin login, std::shared_ptr<KeyUnlocker> keys);

    DataBase &m_store;
    const SshLimits m_limits;
    PassphraseAsker m_passphraseAsker;
};
