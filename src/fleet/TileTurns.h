#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantAnimation>
#include <optional>
#include <utility>

// The turning icons of the home list's tiles, by server address and service name, so that a tile built
// anew (after a scroll or a redraw) takes up the turn of its service where it is. An icon turns for as
// long as its service works and comes to rest after whole turns; each step says how far it has turned,
// and the list hands that to the tile if it is built.
class TileTurns : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TileTurns)

public:
    explicit TileTurns(QObject *parent = nullptr);

    // The animation of one service's icon, made when first asked for.
    QVariantAnimation *of(const QString &serverIp, const QString &serviceName);
    // How far a service's icon has turned, when it has an animation.
    std::optional<qreal> turnsOf(const QString &serverIp, const QString &serviceName) const;
    void showWorking(const QString &serverIp, const QString &serviceName, bool working);
    // Drops the animations at rest: their tiles are built at rest again.
    void dropResting();

signals:
    void turned(const QString &serverIp, const QString &serviceName, qreal turns);

private:
    QHash<std::pair<QString, QString>, QVariantAnimation *> m_animations;
};
