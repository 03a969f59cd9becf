#include "remote/ServiceVerdicts.h"

#include "store/VelkoraError.h"

#include <QStringDecoder>
#include <array>

namespace ServiceVerdicts {

namespace {

constexpr QStringView kSudoPrompt = u"[sudo] password for ";
constexpr QStringView kActivePrefix = u"Active: ";
constexpr QStringView kLoadedPrefix = u"Loaded: ";
constexpr QStringView kLoadedFile = u"loaded (";
constexpr QStringView kMaskedLoad = u"masked";
constexpr std::array kPresetPrefixes{QStringView(u"preset: "), QStringView(u"vendor preset: ")}; // 252, older
constexpr qsizetype kUnknownDetailLines = 3;
// A detail goes into the stored snapshot for every service and onto its tile; the status text keeps all.
constexpr qsizetype kMostDetailLength = 300;

// sudo's prompt ends without a line feed, so whatever comes next (systemctl's first line, sudo's
// "Sorry, try again.") lands on the prompt's line.
QStringView afterSudoPrompts(QStringView line) {
    while (line.startsWith(kSudoPrompt)) {
        const qsizetype end = line.indexOf(u": ", kSudoPrompt.size());
        if (end < 0)
            return {};
        line = line.mid(end + 2);
    }
    return line;
}

// A line as systemctl or sudo meant it.
QString cleanLine(QStringView line) {
    return afterSudoPrompts(line).trimmed().toString();
}

// sudo's own words when it does not run the command: a wrong or missing password, a user without rights.
// A prompt that a server's sudoers file changed stays on the line, so the words are looked for anywhere.
bool isSudoRefusal(const QString &line) {
    return line.startsWith(u"sudo: ") || line.contains(u"Sorry, try again.") || line.contains(u"Sorry, user ") ||
           line.contains(u" is not in the sudoers file") || line.contains(u" is not allowed to run sudo on ");
}

Verdict fromActiveLine(const QString &line) {
    const QStringView value = QStringView(line).mid(kActivePrefix.size());
    const QStringView state = value.left(value.indexOf(u' ')); // the whole value when it has no space
    if (state == u"active" || state == u"reloading")
        return {ServiceState::Active, line, {}};
    if (state == u"inactive")
        return {ServiceState::Inactive, line, {}};
    if (state == u"failed")
        return {ServiceState::Failed, line, {}};
    if (state == u"activating" || state == u"deactivating" || state == u"maintenance")
        return {ServiceState::Changing, line, {}};
    return {ServiceState::Unknown, line, {}};
}

Verdict readVerdict(const QStringList &lines);
std::optional<BootState> bootStateOf(const QStringList &lines);

// The answer's lines as systemctl or sudo meant them, without empty ones.
QStringList cleanLines(const QString &statusText) {
    QStringList lines;
    for (QStringView raw : QStringView(statusText).split(u'\n')) {
        if (QString line = cleanLine(raw); !line.isEmpty())
            lines.append(std::move(line));
    }
    return lines;
}

// The detail cut to kMostDetailLength characters, never within a surrogate pair, the cut marked.
QString shortened(QString detail) {
    if (detail.size() <= kMostDetailLength)
        return detail;
    const qsizetype end =
        detail.at(kMostDetailLength - 1).isHighSurrogate() ? kMostDetailLength - 1 : kMostDetailLength;
    detail.truncate(end);
    detail.append(u'\u2026');
    return detail;
}

} // namespace

Verdict readStatus(const QString &statusText) {
    const QStringList lines = cleanLines(statusText);
    Verdict verdict = readVerdict(lines);
    verdict.bootState = bootStateOf(lines);
    verdict.detail = shortened(std::move(verdict.detail));
    verdict.statusText = withoutSudoPrompts(statusText);
    return verdict;
}

QString withoutSudoPrompts(const QString &statusText) {
    QStringList lines;
    for (QStringView line : QStringView(statusText).split(u'\n'))
        lines.append(afterSudoPrompts(line).toString());
    return lines.join(u'\n');
}

namespace {

Verdict readVerdict(const QStringList &lines) {
    // A unit that something refers to but that has no file: systemd prints its Loaded and Active lines,
    // "inactive (dead)" among them, so this goes first.
    for (const QString &line : std::as_const(lines)) {
        if (line.startsWith(u"Loaded: not-found"))
            return {ServiceState::NotFound, {}, {}};
    }
    // The first Active line is the unit's; journal lines below it start with their time stamp.
    for (const QString &line : std::as_const(lines)) {
        if (line.startsWith(kActivePrefix))
            return fromActiveLine(line);
    }
    for (const QString &line : std::as_const(lines)) {
        if (line.contains(u"Unit ") && line.endsWith(u" could not be found."))
            return {ServiceState::NotFound, {}, {}};
    }
    QStringList sudoLines;
    for (const QString &line : std::as_const(lines)) {
        if (isSudoRefusal(line))
            sudoLines.append(line);
    }
    if (!sudoLines.isEmpty())
        return {ServiceState::SudoRefused, sudoLines.join(u'\n'), {}};
    if (lines.isEmpty())
        return {ServiceState::Unknown, Texts::tr("The server's answer was empty."), {}};
    return {ServiceState::Unknown, lines.mid(0, kUnknownDetailLines).join(u'\n'), {}};
}

// What follows "Loaded: ": "loaded (PATH; STATE; preset: PRESET)", "loaded (PATH; STATE)" where the
// state has no preset (static...), or, for a masked unit, whose file is /dev/null, "masked (Reason: ...)".
std::optional<BootState> fromLoadedValue(QStringView value) {
    if (value.startsWith(kMaskedLoad) && (value.size() == kMaskedLoad.size() || value.at(kMaskedLoad.size()) == u' '))
        return BootState{UnitFileState::Masked, std::nullopt};
    if (!value.startsWith(kLoadedFile) || !value.endsWith(u')'))
        return std::nullopt;
    // A path may hold "; " itself: the state and the preset are read from the end.
    QList<QStringView> parts = value.sliced(kLoadedFile.size(), value.size() - kLoadedFile.size() - 1).split(u"; ");
    std::optional<UnitPreset> preset;
    for (const QStringView prefix : kPresetPrefixes) {
        if (parts.size() > 2 && parts.last().startsWith(prefix)) {
            preset = BootStates::presetFromWord(parts.takeLast().sliced(prefix.size()));
            break;
        }
    }
    if (parts.size() < 2)
        return std::nullopt; // only the path: systemd knows no state of the file
    const std::optional<UnitFileState> file = BootStates::fromWord(parts.last());
    if (!file)
        return std::nullopt;
    return BootState{*file, preset};
}

// The unit's Loaded line is its first; journal lines below start with their time stamp.
std::optional<BootState> bootStateOf(const QStringList &lines) {
    for (const QString &line : lines) {
        if (line.startsWith(kLoadedPrefix))
            return fromLoadedValue(QStringView(line).sliced(kLoadedPrefix.size()));
    }
    return std::nullopt;
}

} // namespace

QString decodeStrictUtf8(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        throw VelkoraError(Texts::tr("The server's answer is not valid UTF-8 text."));
    return text;
}

QStringList statusQuery(const QString &serviceName, SudoPassword sudo) {
    return actionCommand(QStringLiteral("status"), serviceName, sudo);
}

namespace {

QStringList sudoSystemctl(SudoPassword sudo) {
    return {QStringLiteral("sudo"), sudo == SudoPassword::OnInput ? QStringLiteral("-S") : QStringLiteral("-n"),
            QStringLiteral("systemctl")};
}

// systemctl's own words when it does not do what it was asked, or when the job it waited for failed.
bool isSystemctlRefusal(const QString &line) {
    return line.startsWith(u"Failed to ") || (line.startsWith(u"Job for ") && line.contains(u" failed"));
}

} // namespace

QStringList actionCommand(const QString &serviceAction, const QString &serviceName, SudoPassword sudo) {
    return sudoSystemctl(sudo) << serviceAction << QStringLiteral("--") << serviceName;
}

QStringList actionCommand(ServiceAction action, const QString &serviceName, SudoPassword sudo) {
    return sudoSystemctl(sudo) << ServiceActions::words(action) << QStringLiteral("--") << serviceName;
}

QStringList daemonReloadCommand(SudoPassword sudo) {
    return sudoSystemctl(sudo) << QStringLiteral("daemon-reload");
}

QString refusalOf(const QString &actionOutput) {
    QStringList refusals;
    for (QStringView raw : QStringView(actionOutput).split(u'\n')) {
        // Every prompt comes off, also one behind blanks: the words are shown alone. Each turn takes one off.
        QStringView words = raw.trimmed();
        while (words.startsWith(kSudoPrompt))
            words = afterSudoPrompts(words).trimmed();
        if (const QString line = words.toString(); isSystemctlRefusal(line) || isSudoRefusal(line))
            refusals.append(line);
    }
    return shortened(refusals.join(u'\n'));
}

QStringList canReloadQuery(const QString &serviceName) {
    return {QStringLiteral("systemctl"), QStringLiteral("show"), QStringLiteral("-p"),
            QStringLiteral("CanReload"), QStringLiteral("--"),   serviceName};
}

bool readCanReload(const QString &answer) {
    return answer.split(u'\n').contains(QStringLiteral("CanReload=yes"));
}

} // namespace ServiceVerdicts
