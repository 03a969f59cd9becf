#include "screens/home/ServerHeader.h"

#include "fleet/QuietHours.h"
#include "fleet/ServiceListModel.h"
#include "screens/tile/ServiceStateLook.h"
#include "screens/tile/ServiceTile.h"
#include "screens/watch/MuteMenu.h"
#include "store/ServerRecord.h"
#include "ui/LongPress.h"
#include "ui/MuteMark.h"
#include "ui/Style.h"

#include <QMenu>

ServerHeader::ServerHeader(int padding, QWidget *parent)
    : ElidedButton(padding, parent)
    , m_padding(padding)
    , m_muteMark(new MuteMark(this)) {
    setObjectName(QStringLiteral("serverHeaderButton"));
    setFocusPolicy(ServiceTile::kControlFocus);
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    LongPress::attach(
        this, [this] { emit deletionRequested(); }, {}, [this](QPoint at) { openMenu(at); });
}

void ServerHeader::showServer(const QModelIndex &server) {
    // The address stays beside a display name: it is what Velkora connects to.
    m_serverIp = server.data(ServiceListModel::ServerIpRole).toString();
    m_shownName = ServerRecord::shownName(m_serverIp, server.data(ServiceListModel::ServerNameRole).toString());
    const QString &serverIp = m_shownName;
    const QString deletionHint = tr("Hold to delete this server; right-click to edit or delete it");
    if (const QVariant kind = server.data(ServiceListModel::FailureKindRole); kind.isValid()) {
        const QString why = server.data(ServiceListModel::FailureTextRole).toString();
        setTexts(serverIp, tr(" \u2014 %1").arg(ServiceStateLook::failureWord(kind.value<FailureKind>())));
        setToolTip(why);
        setAccessibleDescription(why + QStringLiteral("\n") + deletionHint);
    } else if (const QString note = server.data(ServiceListModel::WatchNoteRole).toString(); !note.isEmpty()) {
        // Elided as one text: the name stays in sight before the reason.
        setTexts(serverIp + tr(" \u2014 %1").arg(note));
        setToolTip(serverIp + u'\n' + note);
        setAccessibleDescription(note + u'\n' + deletionHint);
    } else {
        setTexts(serverIp);
        setToolTip(serverIp);
        setAccessibleDescription(deletionHint);
    }
    // What kept the server's failed units from being read in full, said where the server is named.
    if (const QString note = server.data(ServiceListModel::DiscoveryNoteRole).toString(); !note.isEmpty()) {
        setToolTip(toolTip() + u'\n' + note);
        setAccessibleDescription(note + u'\n' + accessibleDescription());
    }
    Style::colorServerHeader(
        this, ServiceStateLook::serverColor(server.data(ServiceListModel::ServerStateRole).value<ServerState>()));
    showMute();
}

void ServerHeader::setQuietHours(QuietHours *quiet) {
    m_quiet = quiet;
    showMute();
}

void ServerHeader::showMute() {
    m_muteMark->setNote(m_quiet && !m_serverIp.isEmpty() ? m_quiet->note(m_serverIp) : QString());
}

void ServerHeader::resizeEvent(QResizeEvent *event) {
    ElidedButton::resizeEvent(event);
    m_muteMark->place(m_padding);
}

void ServerHeader::openMenu(QPoint globalPosition) {
    // Not exec(): the menu is shown and the event loop goes on; it deletes itself once closed.
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("serverMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(tr("Edit…"), this, [this] { emit editRequested(); })
        ->setObjectName(QStringLiteral("editServerAction"));
    menu->addAction(tr("Delete…"), this, [this] { emit deletionRequested(); })
        ->setObjectName(QStringLiteral("deleteServerAction"));
    if (m_quiet) {
        MuteMenu::addTo(menu, *m_quiet, MuteScope::server(m_serverIp), m_shownName, this);
        for (const QString &group : m_quiet->groupsOf(m_serverIp))
            MuteMenu::addTo(menu, *m_quiet, MuteScope::group(group), tr("the group %1").arg(group), this);
    }
    menu->addSeparator();
    menu->addAction(tr("Reload systemd's units"), this, [this] { emit unitsReloadRequested(); })
        ->setObjectName(QStringLiteral("reloadUnitsAction"));
    menu->popup(globalPosition);
}
