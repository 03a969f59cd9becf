#pragma once

#include "store/VelkoraError.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <optional>
#include <type_traits>
#include <variant>

// What an operation a screen awaited came to: its result, or why it failed.
template <typename T>
using Outcome = std::variant<std::conditional_t<std::is_void_v<T>, std::monostate, T>, VelkoraError>;

// The one guard of the coroutines of screens and their models: awaits `operation` and gives what it came
// to, or nothing when `owner` was deleted meanwhile, in which case the caller must not touch it again.
template <typename T>
QCoro::Task<std::optional<Outcome<T>>> whileAlive(const QObject *owner, QCoro::Task<T> operation) {
    const QPointer<const QObject> alive(owner);
    std::optional<Outcome<T>> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(operation);
            outcome.emplace(std::in_place_index<0>);
        } else {
            T result = co_await std::move(operation);
            outcome.emplace(std::in_place_index<0>, std::move(result));
        }
    } catch (const VelkoraError &failure) {
        outcome.emplace(std::in_place_index<1>, failure);
    }
    if (!alive)
        co_return std::nullopt;
    co_return outcome;
}
