#include "inventory/LocalAccount.h"

#include <QDir>
#include <pwd.h>
#include <unistd.h>
#include <vector>

LocalAccount LocalAccount::current() {
    LocalAccount account;
    account.home = QDir::homePath();
    passwd entry{};
    passwd *found = nullptr;
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? size_t(suggested) : size_t(16384));
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        account.userName = QString::fromLocal8Bit(found->pw_name);
    account.agentSocket = QString::fromLocal8Bit(qgetenv("SSH_AUTH_SOCK"));
    return account;
}
