#include "remote/ServiceAction.h"

#include <array>

namespace ServiceActions {

namespace {

constexpr std::array kEveryAction{ServiceAction::Start,      ServiceAction::Stop,       ServiceAction::Restart,
                                  ServiceAction::Enable,     ServiceAction::EnableNow,  ServiceAction::Disable,
                                  ServiceAction::DisableNow, ServiceAction::Mask,       ServiceAction::Unmask,
                                  ServiceAction::Reload,     ServiceAction::ResetFailed};

} // namespace

QStringList words(ServiceAction action) {
    switch (action) {
    case ServiceAction::Start:
        return {QStringLiteral("start")};
    case ServiceAction::Stop:
        return {QStringLiteral("stop")};
    case ServiceAction::Restart:
        return {QStringLiteral("restart")};
    case ServiceAction::Enable:
        return {QStringLiteral("enable")};
    case ServiceAction::EnableNow:
        return {QStringLiteral("enable"), QStringLiteral("--now")};
    case ServiceAction::Disable:
        return {QStringLiteral("disable")};
    case ServiceAction::DisableNow:
        return {QStringLiteral("disable"), QStringLiteral("--now")};
    case ServiceAction::Mask:
        return {QStringLiteral("mask")};
    case ServiceAction::Unmask:
        return {QStringLiteral("unmask")};
    case ServiceAction::Reload:
        return {QStringLiteral("reload")};
    case ServiceAction::ResetFailed:
        break;
    }
    return {QStringLiteral("reset-failed")};
}

std::optional<ServiceAction> fromVerb(QStringView verb) {
    for (const ServiceAction action : kEveryAction) {
        if (const QStringList sent = words(action); sent.size() == 1 && sent.first() == verb)
            return action;
    }
    return std::nullopt;
}

} // namespace ServiceActions
