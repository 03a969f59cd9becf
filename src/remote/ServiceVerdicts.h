#pragma once

#include "remote/ServiceAction.h"
#include "store/BootState.h"
#include "store/ServiceState.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// What the status output of systemctl means, and the commands that ask for it.
namespace ServiceVerdicts {

// What one status answer says, and in whose words: the unit's Active line, sudo's refusal, or the
// first lines of an answer that says nothing known.
struct Verdict {
    ServiceState state = ServiceState::Unknown;
    // At most 300 characters and a closing "…" where the words were longer: it is stored with the snapshot.
    QString detail;
    // The whole answer as systemctl printed it, journal lines included, with sudo's password prompts
    // taken out; for the operator's eyes, never stored.
    QString statusText;
    // How the unit boots, from its Loaded line; nothing when that line names no state (a unit systemd
    // does not know, an answer without the line).
    std::optional<BootState> bootState{};
};

// The verdict read after an action, and systemctl's or sudo's words where they refused the action itself
// ("Failed to start ...", "Job for ... failed ..."), sudo's prompts taken out; empty when it was not
// refused, or when no action was sent.
struct ActionVerdict {
    Verdict verdict;
    QString refusal;
};

// Reads the output of `sudo -S systemctl status -- NAME` or `sudo -n ...` (standard output and standard
// error together, in arrival order, sudo's prompt included): the unit's first "Active: " line decides, or systemd's
// texts for a unit it does not know, or sudo's refusal; anything else is ServiceState::Unknown. The first
// "Loaded: " line gives the boot state.
Verdict readStatus(const QString &statusText);

// The answer with every "[sudo] password for USER: " prompt taken out of the line it begins.
QString withoutSudoPrompts(const QString &statusText);

// Throws VelkoraError when the bytes are not valid UTF-8.
QString decodeStrictUtf8(const QByteArray &bytes);

// How sudo gets a password: from standard input ("-S"), where it never shows on the command line; or not
// at all ("-n"), for a key login with no sudo password: sudo then refuses at once ("sudo: a password is
// required") where it would have asked.
enum class SudoPassword { OnInput, None };

// "--" ends systemctl's options, so a name can only ever be a unit name.
QStringList statusQuery(const QString &serviceName, SudoPassword sudo = SudoPassword::OnInput);
QStringList actionCommand(const QString &serviceAction, const QString &serviceName,
                          SudoPassword sudo = SudoPassword::OnInput);
QStringList actionCommand(ServiceAction action, const QString &serviceName, SudoPassword sudo = SudoPassword::OnInput);
// `sudo systemctl daemon-reload`: systemd reads every unit file again. It names no unit.
QStringList daemonReloadCommand(SudoPassword sudo = SudoPassword::OnInput);

// The lines of an action's output (standard error and output, sudo's prompt included) in which systemctl
// or sudo refuse it, joined by line feeds; empty when none does. systemctl's notes on links it made or
// removed are no refusal.
QString refusalOf(const QString &actionOutput);

// `systemctl show -p CanReload -- NAME`, which needs no sudo, and whether its answer says the unit can reload.
QStringList canReloadQuery(const QString &serviceName);
bool readCanReload(const QString &answer);

} // namespace ServiceVerdicts
