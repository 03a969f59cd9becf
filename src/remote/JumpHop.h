#pragma once

#include "remote/SshLimits.h"
#include "remote/SshSession.h"
#include "store/VelkoraError.h"

#include <QString>
#include <exception>
#include <memory>
#include <optional>

struct JumpHopState;

// A logged-in connection to a jump host that carries the connections to the servers behind it: each is a
// direct-tcpip channel of this one connection, pumped to one end of a socket pair whose other end the
// server's own session takes as its socket. One thread owns the connection (a libssh session is not
// thread-safe) and drives every channel of it; the servers' threads queue their requests to it. It logs
// in once, on the first request, and lives while any connection through it does.
class JumpHop {
public:
    // `via`: the jump host this one is itself reached through, or none.
    JumpHop(QString address, QString knownHostsPath, SshLimits limits, std::shared_ptr<JumpHop> via);
    ~JumpHop();
    JumpHop(const JumpHop &) = delete;
    JumpHop &operator=(const JumpHop &) = delete;

    const QString &address() const { return m_address; }
    // What the connection to the jump host is made with, once the keyring and the key files gave it; until
    // it comes, requests wait. From any thread.
    void supply(SshSession::Endpoint login);
    // Why there is no login (the keyring, a key file); every request fails with it.
    void refuse(const VelkoraError &why);

    // A connected socket that reaches `address`:`port` from the jump host, for a session's SSH_OPTIONS_FD;
    // the caller owns it. Blocks until the jump host answered, at most twice the connect limit. Throws
    // VelkoraError naming this hop ("via 127.0.0.5: ...").
    int tunnelTo(const QString &address, int port);
    // Whether the connection failed or broke off; a connection that did is of no more use.
    bool failed() const;
    // A failure of a server behind this hop as the operator reads it: the hop's own failure when the hop
    // broke off (the server's connection broke with it), otherwise `failure` itself.
    std::exception_ptr explain(std::exception_ptr failure) const;

    // The message of a failure at this hop: "via ADDRESS: what".
    QString via(const QString &what) const;

private:
    const QString m_address;
    std::shared_ptr<JumpHopState> m_state;
};
