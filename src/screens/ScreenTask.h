#pragma once

#include "fleet/WhileAlive.h"
#include "store/VelkoraError.h"
#include "ui/MessageBars.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

// Awaits an operation started by a screen. Gives its result, or nothing when the screen was closed
// meanwhile or the operation failed; a failure is shown on the screen as a red bar.
template <typename T> QCoro::Task<std::optional<T>> forScreen(QWidget *screen, QCoro::Task<T> operation) {
    const QPointer<QWidget> shown(screen);
    auto awaited = whileAlive(screen, std::move(operation));
    std::optional<Outcome<T>> outcome = co_await std::move(awaited);
    if (!outcome)
        co_return std::nullopt;
    if (const auto *failure = std::get_if<VelkoraError>(&*outcome)) {
        warning(failure->message(), shown);
        co_return std::nullopt;
    }
    co_return std::get<0>(std::move(*outcome));
}

// The same for an operation without a result: true when it succeeded and the screen is still there.
inline QCoro::Task<bool> forScreen(QWidget *screen, QCoro::Task<> operation) {
    auto done = [](QCoro::Task<> task) -> QCoro::Task<bool> {
        co_await std::move(task);
        co_return true;
    };
    auto result = forScreen<bool>(screen, done(std::move(operation)));
    co_return (co_await std::move(result)).value_or(false);
}

// Holds a screen's submit button disabled while the store write it started runs, so that a second
// press, or Enter in a field, cannot store the same record twice. Check isHeld() first.
class SubmitLock {
    Q_DISABLE_COPY_MOVE(SubmitLock)

public:
    explicit SubmitLock(QAbstractButton *button)
        : m_button(button) {
        m_button->setEnabled(false);
    }
    ~SubmitLock() {
        if (m_button)
            m_button->setEnabled(true);
    }
    static bool isHeld(const QAbstractButton *button) { return !button->isEnabled(); }

private:
    QPointer<QAbstractButton> m_button;
};
