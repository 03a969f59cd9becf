/*
 * Turns states, failure kinds and optionals of them into text for QtTest's comparison messages.
 * Each overload returns a newly allocated string, because QtTest frees it with delete[]; a plain
 * literal must not be returned.
 */
#pragma once

#include "store/ServerStatus.h"
#include "store/ServiceState.h"
#include "store/VelkoraError.h"

#include <QTest>
#include <optional>

// Names, not numbers, in the messages of QCOMPARE on these types (found by argument-dependent lookup).

inline char *toString(ServiceState state) {
    return QTest::toString(ServiceStates::word(state));
}

inline char *toString(ServerState state) {
    return qstrdup(state == ServerState::Online ? "Online" : "Offline");
}

inline char *toString(FailureKind kind) {
    // Without a default label, the compiler can warn when a new kind has no case here. Other
    // leaves the switch and shares the final return with any value not listed.
    switch (kind) {
    case FailureKind::Other:
        break;
    case FailureKind::Refused:
        return qstrdup("Refused");
    case FailureKind::TimedOut:
        return qstrdup("TimedOut");
    case FailureKind::LoginRefused:
        return qstrdup("LoginRefused");
    case FailureKind::HostKeyChanged:
        return qstrdup("HostKeyChanged");
    case FailureKind::Keyring:
        return qstrdup("Keyring");
    case FailureKind::BadPort:
        return qstrdup("BadPort");
    case FailureKind::LostConnection:
        return qstrdup("LostConnection");
    case FailureKind::AgentUnavailable:
        return qstrdup("AgentUnavailable");
    case FailureKind::AgentKeysRefused:
        return qstrdup("AgentKeysRefused");
    case FailureKind::KeyFileUnreadable:
        return qstrdup("KeyFileUnreadable");
    case FailureKind::NotAPrivateKey:
        return qstrdup("NotAPrivateKey");
    case FailureKind::PassphraseWrong:
        return qstrdup("PassphraseWrong");
    case FailureKind::PassphraseNeeded:
        return qstrdup("PassphraseNeeded");
    case FailureKind::KeyRefused:
        return qstrdup("KeyRefused");
    case FailureKind::LoginPrompt:
        return qstrdup("LoginPrompt");
    }
    return qstrdup("Other");
}

// An empty optional is a case's "nothing": no detail, nothing stored, no failure.
template <typename T> char *toString(const std::optional<T> &value) {
    using QTest::toString;
    // The using declaration brings in QtTest's own overloads for types such as QString, while the
    // overloads above are still found through their argument's type. A present value prints as
    // itself: an optional holding Refused gives "Refused".
    return value ? toString(*value) : qstrdup("nothing");
}
