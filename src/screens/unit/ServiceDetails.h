#pragma once

#include "remote/ServiceAction.h"
#include "store/BootState.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QuietHours;
class ServiceListModel;

// The last status read of one service on one server, in full and as systemd printed it (journal lines
// included), when it was read, from which server, and how the unit boots. "Read again" reads it anew,
// "Restart" restarts a unit that is active or failed, "More…" offers the unit's other actions; all go through
// the list's model, so that the tile works and follows the verdict as for its own buttons; with the mutes at
// hand, "Mute…" and "Unmute" mute the service on its server alone. The text lives in memory only.
class ServiceDetails : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServiceDetails)

public:
    ServiceDetails(ServiceListModel *model, QString serverIp, QString serviceName, QuietHours *quiet = nullptr);

private:
    void showReading();
    void showMute();
    void showBootState(const std::optional<BootState> &boot);
    QCoro::Task<> run(std::optional<ServiceAction> action);
    void openMoreActions();

    const QPointer<ServiceListModel> m_model;
    const QString m_serverIp;
    const QString m_serviceName;
    QLabel *m_serverLabel;
    QLabel *m_readAtLabel;
    // "Boot: enabled (preset: enabled)", hidden while the boot state is not known.
    QLabel *m_bootLabel;
    QPlainTextEdit *m_statusText;
    QPushButton *m_readAgainButton;
    QPushButton *m_restartButton;
    const QPointer<QuietHours> m_quiet;
    QPushButton *m_unmuteButton = nullptr;
    QPushButton *m_moreButton;
};

// Shows the details of a service of `model`, over the screen that holds `context`.
void openServiceDetails(QWidget *context, ServiceListModel *model, const QString &serverIp, const QString &serviceName,
                        QuietHours *quiet = nullptr);
