#pragma once

#include "ui/ElidedButton.h"

#include <QModelIndex>

// A server's header in the home list: its address, what kept it from being read, the colour of its
// state, and what may be asked of the server from there: a long press deletes it, its menu (a right click,
// or the context-menu key) edits or deletes it, or has systemd read its unit files again.
class ServerHeader : public ElidedButton {
    Q_OBJECT

public:
    ServerHeader(int padding, QWidget *parent);
    // Shows the server of this row of the list's model.
    void showServer(const QModelIndex &server);

signals:
    void deletionRequested();
    void editRequested();
    void unitsReloadRequested();

private:
    void openMenu(QPoint globalPosition);
};
