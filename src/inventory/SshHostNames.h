#pragma once

#include "inventory/LocalAccount.h"
#include "inventory/SshConfigFiles.h"
#include "inventory/SshHostBlocks.h"

#include <QString>
#include <memory>
#include <optional>

// The address ssh connects to for a name, as an OpenSSH client configuration's HostName gives it: what
// Ansible's ssh connection does with an inventory host that has no ansible_host. The files are read
// once, when the first name is asked, and nothing in them is run. Blocking file reads: call it off the
// user-interface thread.
class SshHostNames {
public:
    SshHostNames(QString path, LocalAccount account);
    ~SshHostNames();
    SshHostNames(const SshHostNames &) = delete;
    SshHostNames &operator=(const SshHostNames &) = delete;

    // The address the first HostName that applies to the name gives, or nothing when none applies or
    // it cannot be expanded.
    std::optional<QString> addressOf(const QString &name) const;

    // The address ssh connects to for the name with this HostName, if any: "%h" expanded, a host name
    // in lower case; nothing, with the reason in `failure`, when it cannot be expanded.
    static std::optional<QString> address(const std::optional<QString> &hostName, const QString &name,
                                          QString &failure);
    // An IPv4 or IPv6 address, not a name.
    static bool isAddress(const QString &name);

private:
    struct Read {
        explicit Read(const QString &path, const LocalAccount &account)
            : files(path, account)
            , blocks(files) {}
        SshConfigFiles files;
        SshHostBlocks blocks;
    };

    QString m_path;
    LocalAccount m_account;
    mutable std::unique_ptr<Read> m_read;
};
