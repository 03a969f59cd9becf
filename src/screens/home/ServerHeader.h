#pragma once

#include "ui/ElidedButton.h"

#include <QModelIndex>

class MuteMark;
class QuietHours;

// A server's header in the home list: its address, what kept it from being read, the colour of its
// state, and what may be asked of the server from there: a long press deletes it, its menu (a right click,
// or the context-menu key) edits or deletes it, has systemd read its unit files again, and with the mutes at
// hand mutes it or one of its groups. A muted server shows a crossed-out bell, which says until when.
class ServerHeader : public ElidedButton {
    Q_OBJECT

public:
    ServerHeader(int padding, QWidget *parent);
    // Shows the server of this row of the list's model.
    void showServer(const QModelIndex &server);
    // The mutes its menu offers and its mark shows; none: neither.
    void setQuietHours(QuietHours *quiet);
    // Shows the server's mutes as they are now.
    void showMute();

signals:
    void deletionRequested();
    void editRequested();
    void unitsReloadRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void openMenu(QPoint globalPosition);

    const int m_padding;
    MuteMark *m_muteMark;
    QuietHours *m_quiet = nullptr;
    QString m_serverIp;
    QString m_shownName;
};
