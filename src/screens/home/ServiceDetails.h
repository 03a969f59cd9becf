#pragma once

#include "remote/ServiceAction.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class ServiceListModel;

// The last status read of one service on one server, in full and as systemd printed it (journal lines
// included), when it was read and from which server. "Read again" reads it anew, "Restart" restarts a
// unit that is active or failed, "More…" offers the unit's other actions; all go through the list's model, so that the
// tile works and follows the verdict as for its own buttons. The text lives in memory only.
class ServiceDetails : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServiceDetails)

public:
    ServiceDetails(ServiceListModel *model, QString serverIp, QString serviceName);

private:
    void showReading();
    QCoro::Task<> run(std::optional<ServiceAction> action);
    void openMoreActions();

    const QPointer<ServiceListModel> m_model;
    const QString m_serverIp;
    const QString m_serviceName;
    QLabel *m_serverLabel;
    QLabel *m_readAtLabel;
    QPlainTextEdit *m_statusText;
    QPushButton *m_readAgainButton;
    QPushButton *m_restartButton;
    QPushButton *m_moreButton;
};

// Shows the details of a service of `model`, over the screen that holds `context`.
void openServiceDetails(QWidget *context, ServiceListModel *model, const QString &serverIp, const QString &serviceName);
