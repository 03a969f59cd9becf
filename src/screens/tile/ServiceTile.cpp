#include "screens/tile/ServiceTile.h"

#include "screens/tile/BootMark.h"
#include "screens/tile/ServiceStateLook.h"
#include "ui/ElidedLabel.h"
#include "ui/IconButton.h"
#include "ui/LongPress.h"
#include "ui/MuteMark.h"
#include "ui/Style.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>

ServiceTile::ServiceTile(QRgb panelColor, QWidget *parent)
    : QWidget(parent)
    , m_action(new FilledButton(4, this))
    , m_name(new ElidedLabel(this))
    , m_refresh(new IconButton(MaterialIcon::Refresh, 24, tr("Refresh"), this))
    , m_offlineLayer(new QWidget(this))
    , m_muteMark(new MuteMark(this))
    , m_bootMark(new BootMark(this))
    , m_panelColor(panelColor) {
    setObjectName(QStringLiteral("serviceTile"));
    setFixedHeight(kHeight);
    m_action->setObjectName(QStringLiteral("serviceActionButton"));
    m_action->setFixedWidth(kLeadingWidth);
    m_name->setObjectName(QStringLiteral("serviceNameLabel"));
    m_name->setAlignment(Qt::AlignCenter);
    m_name->setFocusPolicy(kControlFocus); // reachable for Return and the context-menu key
    m_name->setCursor(Qt::PointingHandCursor);
    m_refresh->setObjectName(QStringLiteral("serviceRefreshButton"));
    m_refresh->setFixedWidth(kTrailingWidth);
    m_refresh->setBackground(QColor::fromRgba(panelColor));
    connect(m_action, &FilledButton::clicked, this, [this] {
        if (m_discovered)
            emit watchPressed();
        else
            emit actionPressed();
    });
    connect(m_refresh, &IconButton::clicked, this, [this] {
        if (m_discovered)
            emit ignorePressed();
        else
            emit refreshPressed();
    });
    // A unit that is not watched is not stored: there is nothing to delete.
    LongPress::attach(
        m_name,
        [this] {
            if (!m_discovered)
                emit deletionRequested();
        },
        [this] { emit detailsRequested(); }, [this](QPoint at) { emit menuRequested(at); });

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(kSideMargin, 4, 0, 4);
    layout->addWidget(m_action);
    layout->addWidget(m_name, 1);
    layout->addWidget(m_refresh);

    m_offlineLayer->setObjectName(QStringLiteral("offlineLayer"));
    Style::fillBackground(m_offlineLayer, Style::offlineLayerColor);
    m_offlineLayer->hide();
    // After LongPress's filter, so that this one sees a press first.
    installEventFilter(this);
    for (QWidget *part : controls() + QList<QWidget *>{m_offlineLayer, m_bootMark})
        part->installEventFilter(this);
}

void ServiceTile::show(const ServiceStatus &service, const QDateTime &lastChanged) {
    const QString &name = service.serviceName;
    m_discovered = service.discovered;
    const QString buttonText = m_discovered ? tr("   _Watch_   ") : ServiceStates::buttonText(service.state);
    const QColor icon = QColor::fromRgba(ServiceStateLook::iconColor(service.state));
    const bool offline = service.state == ServiceState::Offline;
    // systemd's Active line, sudo's refusal or the rule a stored name breaks, in the words they came in.
    const QString &detail = service.detail;

    m_name->setFullText(name);
    m_name->setAccessibleDescription(
        m_discovered ? tr("Click or press Return for the status details")
                     : tr("Click or press Return for the status details; hold to delete this service; right-click "
                          "for more actions"));
    m_action->setText(buttonText);
    m_actionName = buttonText.trimmed() + QStringLiteral(" ") + name;
    nameActionButton();
    m_action->setAccessibleDescription(detail);
    const QString changed = lastChanged.isValid()
                                ? tr("Changed at %1").arg(QLocale().toString(lastChanged, QLocale::ShortFormat))
                                : QString();
    QString tip = detail.isEmpty() || changed.isEmpty() ? QString(detail + changed) : QString(detail + u'\n' + changed);
    if (m_discovered)
        tip = tr("Failed, not watched: %1\nWatch adds it to this server's services.").arg(tip);
    m_action->setToolTip(tip);
    setToolTip(tip);
    Style::colorServiceButton(m_action, ServiceStateLook::buttonColor(service.state));
    m_refresh->setColor(icon);
    m_refresh->setGlyph(m_discovered ? MaterialIcon::VisibilityOff : MaterialIcon::Refresh);
    const QString refresh = m_discovered ? tr("Ignore %1 on every server").arg(name) : tr("Refresh %1").arg(name);
    m_refresh->setAccessibleName(refresh);
    m_refresh->setToolTip(refresh);
    // The grey layer takes the mouse; keyboard focus must not reach the controls beneath it either.
    for (QWidget *control : controls())
        control->setFocusPolicy(offline ? Qt::NoFocus : kControlFocus);
    m_bootMark->setService(service);
    m_offlineLayer->setVisible(offline);
    m_offlineLayer->raise();
}

QList<QWidget *> ServiceTile::controls() const {
    return {m_action, m_name, m_refresh};
}

void ServiceTile::setTurns(qreal turns) {
    m_refresh->setTurns(turns);
}

void ServiceTile::setMuteNote(const QString &note) {
    m_muteMark->setNote(note);
    // The grey layer of an offline server stays over everything.
    m_offlineLayer->raise();
}

void ServiceTile::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    m_offlineLayer->setGeometry(0, 0, width(), kHeight);
    m_muteMark->place(kTrailingWidth);
    m_bootMark->move(width() - kTrailingWidth + 4, (kHeight - BootMark::kSize) / 2);
}

void ServiceTile::setSelected(bool selected) {
    if (selected == m_selected)
        return;
    m_selected = selected;
    m_refresh->setBackground(QColor::fromRgba(m_selected ? Style::selectedTileColor : m_panelColor));
    nameActionButton();
    update();
}

void ServiceTile::nameActionButton() {
    // A screen reader says the tile is chosen where it says what the button does.
    m_action->setAccessibleName(m_selected ? tr("%1, selected").arg(m_actionName) : m_actionName);
}

void ServiceTile::paintEvent(QPaintEvent *event) {
    QWidget::paintEvent(event);
    if (!m_selected)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(Style::selectedTileColor));
    painter.fillRect(QRect(0, 0, kSelectionMarkWidth, height()), QColor::fromRgba(Style::selectionMarkColor));
}

bool ServiceTile::eventFilter(QObject *watched, QEvent *event) {
    constexpr Qt::KeyboardModifiers kChoosing = Qt::ControlModifier | Qt::ShiftModifier;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const auto *press = static_cast<QMouseEvent *>(event);
        if (press->button() != Qt::LeftButton || !(press->modifiers() & kChoosing))
            break;
        m_swallowRelease = true;
        if (event->type() == QEvent::MouseButtonPress)
            emit selectRequested(press->modifiers() & Qt::ShiftModifier);
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (std::exchange(m_swallowRelease, false))
            return true;
        break;
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Space || !(key->modifiers() & kChoosing))
            break;
        emit selectRequested(key->modifiers() & Qt::ShiftModifier);
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
