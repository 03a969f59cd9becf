#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class ServiceListTitle;

// The last status read of one service on one server, in full and as systemd printed it (journal lines
// included), when it was read and from which server. "Read again" reads it anew, "Restart" restarts a
// unit that is active or failed; both go through the list, so that the tile works and follows the
// verdict as for its own buttons. The text lives in memory only.
class ServiceDetails : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServiceDetails)

public:
    ServiceDetails(ServiceListTitle *list, QString serverIp, QString serviceName);

private:
    void showReading();
    QCoro::Task<> run(std::optional<QString> action);

    const QPointer<ServiceListTitle> m_list;
    const QString m_serverIp;
    const QString m_serviceName;
    QLabel *m_serverLabel;
    QLabel *m_readAtLabel;
    QPlainTextEdit *m_statusText;
    QPushButton *m_readAgainButton;
    QPushButton *m_restartButton;
};

// Shows the details of a service the list shows, over the screen that holds the list.
void openServiceDetails(ServiceListTitle *list, const QString &serverIp, const QString &serviceName);
