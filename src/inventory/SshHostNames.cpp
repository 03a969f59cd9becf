#include "inventory/SshHostNames.h"

#include "inventory/SshExpansion.h"

#include <arpa/inet.h>

SshHostNames::SshHostNames(QString path, LocalAccount account)
    : m_path(std::move(path))
    , m_account(std::move(account)) {}

SshHostNames::~SshHostNames() = default;

std::optional<QString> SshHostNames::addressOf(const QString &name) const {
    if (!m_read)
        m_read = std::make_unique<Read>(m_path, m_account);
    for (const SshConfigEntry *entry : m_read->blocks.optionsFor(name)) {
        if (entry->keyword != u"hostname")
            continue;
        QString failure;
        return address(entry->arguments.constFirst(), name, failure);
    }
    return std::nullopt;
}

std::optional<QString> SshHostNames::address(const std::optional<QString> &hostName, const QString &name,
                                             QString &failure) {
    std::optional<QString> address = hostName ? SshExpansion::tokens(*hostName, {{u'h', name}}, false, failure) : name;
    // ssh lowers the letters of a host name, not of an address (an IPv6 address keeps its hex digits).
    if (address && !isAddress(*address))
        address = address->toLower();
    return address;
}

bool SshHostNames::isAddress(const QString &name) {
    const QByteArray text = name.toLatin1();
    in6_addr address{};
    return inet_pton(AF_INET, text.constData(), &address) == 1 || inet_pton(AF_INET6, text.constData(), &address) == 1;
}
