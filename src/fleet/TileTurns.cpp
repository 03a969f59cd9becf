#include "fleet/TileTurns.h"

#include "fleet/ServiceListModel.h"

TileTurns::TileTurns(QObject *parent)
    : QObject(parent) {}

QVariantAnimation *TileTurns::of(const QString &serverIp, const QString &serviceName) {
    const auto key = std::pair(serverIp, serviceName);
    if (QVariantAnimation *existing = m_animations.value(key))
        return existing;
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(int(ServiceListModel::kTurn.count()));
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this, key](const QVariant &turns) { emit turned(key.first, key.second, turns.toReal()); });
    m_animations.insert(key, animation);
    return animation;
}

std::optional<qreal> TileTurns::turnsOf(const QString &serverIp, const QString &serviceName) const {
    if (const QVariantAnimation *turning = m_animations.value({serverIp, serviceName}))
        return turning->currentValue().toReal();
    return std::nullopt;
}

void TileTurns::showWorking(const QString &serverIp, const QString &serviceName, bool working) {
    QVariantAnimation *turning = of(serverIp, serviceName);
    if (working && turning->state() != QAbstractAnimation::Running) {
        turning->setLoopCount(-1); // until the model says the work has ended, at the end of a turn
        turning->setCurrentTime(0);
        turning->start();
    } else if (!working && turning->state() == QAbstractAnimation::Running) {
        turning->stop();
        turning->setLoopCount(1);
        turning->setCurrentTime(turning->duration()); // at rest after whole turns
    }
}

void TileTurns::dropResting() {
    for (auto it = m_animations.begin(); it != m_animations.end();) {
        if (it.value()->state() == QAbstractAnimation::Running) {
            ++it;
            continue;
        }
        delete it.value();
        it = m_animations.erase(it);
    }
}
