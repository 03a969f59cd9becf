#include "screens/watch/MuteMenu.h"

#include "fleet/QuietHours.h"
#include "screens/watch/MuteDialog.h"

#include <QMenu>
#include <QPointer>

namespace MuteMenu {

void addTo(QMenu *menu, QuietHours &quiet, const MuteScope &scope, const QString &what, QWidget *context) {
    const bool group = scope.kind == MuteScope::Kind::Group;
    const QPointer<QWidget> opener(context);
    menu->addAction(group ? MuteDialog::tr("Mute group %1…").arg(scope.name) : MuteDialog::tr("Mute…"), menu,
                    [&quiet, scope, what, opener] {
                        if (opener)
                            MuteDialog::open(opener, quiet, scope, what);
                    })
        ->setObjectName(group ? QStringLiteral("muteGroupAction") : QStringLiteral("muteAction"));
    if (!quiet.muteOf(scope))
        return;
    menu->addAction(group ? MuteDialog::tr("Unmute group %1").arg(scope.name) : MuteDialog::tr("Unmute"), menu,
                    [&quiet, scope] { quiet.unmute(scope); })
        ->setObjectName(group ? QStringLiteral("unmuteGroupAction") : QStringLiteral("unmuteAction"));
}

} // namespace MuteMenu
