#include "screens/servers/CreateServiceStopStarter.h"

#include "screens/ScreenTask.h"
#include "screens/prompts/DeletionDialog.h"
#include "screens/servers/UnitChooser.h"
#include "store/DataBase.h"
#include "store/InputRules.h"
#include "ui/BigButton.h"
#include "ui/CautionLine.h"
#include "ui/HeaderBar.h"
#include "ui/HomeButton.h"
#include "ui/IconButton.h"
#include "ui/LongPress.h"
#include "ui/MessageBars.h"
#include "ui/Navigator.h"
#include "ui/Style.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A server row: a press anywhere on it toggles its mark, not only on the box and the label.
class ServerRow : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    bool hitButton(const QPoint &position) const override { return rect().contains(position); }
};

} // namespace

CreateServiceStopStarter::CreateServiceStopStarter(DataBase &store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_nameField(new QLineEdit(this))
    , m_groupCombo(new QComboBox(this)) {
    setObjectName(QStringLiteral("createServiceStopStarter"));
    Style::fillBackground(this, Style::backGroundColor);

    auto *caption = new QLabel(tr("Please enter service name"), this);
    caption->setAlignment(Qt::AlignCenter);
    caption->setBuddy(m_nameField);
    m_nameField->setObjectName(QStringLiteral("serviceNameEdit"));
    m_nameField->setAccessibleName(tr("Please enter service name"));
    m_nameField->setAlignment(Qt::AlignCenter);
    connect(m_nameField, &QLineEdit::textEdited, this, [this](const QString &text) { m_serviceName = text; });
    connect(m_nameField, &QLineEdit::returnPressed, this, [this] { createButtonPressed(); });
    m_chooseButton = new QPushButton(tr("Choose from the servers' units\u2026"), this);
    m_chooseButton->setObjectName(QStringLiteral("chooseUnitsButton"));
    m_chooseButton->setAccessibleDescription(tr("Lists the units the ticked servers have, to add some of them"));
    connect(m_chooseButton, &QPushButton::clicked, this, [this] { chooseButtonPressed(); });

    m_groupCombo->setObjectName(QStringLiteral("groupTickCombo"));
    m_groupCombo->setAccessibleName(tr("Tick every server of a group"));
    m_groupCombo->setVisible(false);
    connect(m_groupCombo, &QComboBox::activated, this, [this](int index) {
        if (index <= 0)
            return;
        const QString group = m_groupCombo->itemText(index);
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            if (m_rowGroups.at(i).contains(group))
                m_rows.at(i)->setChecked(true);
        }
        m_groupCombo->setCurrentIndex(0);
    });

    auto *rows = new QWidget;
    m_rowsLayout = new QVBoxLayout(rows);
    m_rowsLayout->setContentsMargins(40, 8, 40, 8);
    m_rowsLayout->addStretch();
    auto *middle = new QScrollArea(this);
    middle->setObjectName(QStringLiteral("serverRowsScrollArea"));
    middle->setWidget(rows);
    middle->setWidgetResizable(true);
    middle->setFrameShape(QFrame::NoFrame);
    Style::seeThrough(middle);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    auto *cancel = new BigButton(tr("Cancel"), 15, Qt::AlignBottom | Qt::AlignRight,
                                 [this] { leaveFor(QStringLiteral("CreateServiceStopStarter")); });
    cancel->button()->setObjectName(QStringLiteral("cancelButton"));
    auto *create = new BigButton(tr("Create"), 15, Qt::AlignBottom | Qt::AlignRight, [this] { createButtonPressed(); });
    create->button()->setObjectName(QStringLiteral("createButton"));
    m_createButton = create->button();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(create);
    buttons->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(HeaderBar::withBackAction(tr("Add service to server"), this));
    auto *top = new QVBoxLayout;
    top->setContentsMargins(40, 12, 40, 0);
    top->addWidget(caption);
    top->addWidget(m_nameField);
    top->addWidget(m_chooseButton, 0, Qt::AlignCenter);
    top->addWidget(m_groupCombo, 0, Qt::AlignCenter);
    layout->addLayout(top);
    layout->addWidget(middle, 1);
    layout->addWidget(divider);
    layout->addLayout(buttons);
    layout->addWidget(new CautionLine(tr("MAKE SURE THE SERVICE HAS ALREADY BEEN BUILT AND TESTED!"), this));
    layout->addSpacing(70); // room for the home button

    auto *home = new HomeButton(this);
    connect(home, &IconButton::clicked, this, [this] { leaveFor(QStringLiteral("HomePage")); });
    _loadServerListFromPrefs();
}

void CreateServiceStopStarter::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    m_nameField->setFocus();
    if (std::exchange(m_rowsDropped, false))
        _loadServerListFromPrefs();
}

void CreateServiceStopStarter::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        dropRows();
}

void CreateServiceStopStarter::dropRows() {
    ++m_readings; // a reading under way makes no rows
    for (QCheckBox *row : std::as_const(m_rows)) {
        m_rowsLayout->removeWidget(row);
        row->deleteLater();
    }
    m_rows.clear();
    m_rowGroups.clear();
    m_groupCombo->clear();
    m_groupCombo->setVisible(false);
    m_loaded = false;
    m_rowsDropped = true;
}

void CreateServiceStopStarter::leaveFor(const QString &route) {
    m_nameField->clear(); // the held name stays
    if (auto *navigator = Navigator::of(this))
        navigator->push(route);
}

QCoro::Task<> CreateServiceStopStarter::_loadServerListFromPrefs() {
    const int reading = ++m_readings;
    auto records = forScreen(this, m_store.serverRecords());
    const std::optional<QList<ServerRecord>> servers = co_await std::move(records);
    if (!servers || reading != m_readings)
        co_return;
    // A server deleted while the form was hidden is no longer chosen.
    m_chosen.removeIf([&servers](const QString &address) {
        return std::none_of(servers->cbegin(), servers->cend(),
                            [&address](const ServerRecord &server) { return server.address == address; });
    });
    for (const ServerRecord &server : *servers) {
        const QString &address = server.address;
        const QString &port = server.port;
        auto *row = new ServerRow(tr("{%1: %2}").arg(address, port));
        row->setObjectName(QStringLiteral("serverRowCheckBox"));
        row->setAccessibleDescription(tr("Hold or right-click to delete this server"));
        row->setChecked(m_chosen.contains(address));
        connect(row, &QCheckBox::toggled, this, [this, row, address] { _toggleRemoteServerCheckBox(row, address); });
        LongPress::attach(row, [this, address] {
            showMyDialog(this, m_store, tr("This will delete the Server: "), DeletionDialog::kDeleteServer,
                         {address, address});
        });
        m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, row);
        m_rows.append(row);
        m_rowGroups.append(server.groups);
    }
    QStringList groups;
    for (const QStringList &rowGroups : std::as_const(m_rowGroups)) {
        for (const QString &group : rowGroups) {
            if (!groups.contains(group))
                groups.append(group);
        }
    }
    groups.sort(Qt::CaseInsensitive);
    m_groupCombo->clear();
    m_groupCombo->addItem(tr("Tick every server of a group…"));
    m_groupCombo->addItems(groups);
    m_groupCombo->setVisible(!groups.isEmpty());
    m_loaded = true;
}

void CreateServiceStopStarter::_toggleRemoteServerCheckBox(QCheckBox *row, const QString &address) {
    if (row->isChecked())
        m_chosen.append(address);
    else
        m_chosen.removeOne(address);
}

QCoro::Task<bool> CreateServiceStopStarter::serversChosen() {
    auto reading = forScreen(this, m_store.serverRecords());
    const std::optional<QList<ServerRecord>> servers = co_await std::move(reading);
    if (!servers)
        co_return false;
    if (servers->isEmpty()) {
        warning(tr("Please configure at least one Server before creating service! "), this);
        co_return false;
    }
    if (m_chosen.isEmpty()) {
        warning(tr("Please you must choose at least one server!"), this);
        co_return false;
    }
    co_return true;
}

QCoro::Task<> CreateServiceStopStarter::createButtonPressed() {
    if (SubmitLock::isHeld(m_createButton))
        co_return;
    const SubmitLock lock(m_createButton);
    QCoro::Task<bool> checking = serversChosen();
    if (!co_await std::move(checking))
        co_return;
    if (m_serviceName.isEmpty()) {
        warning(tr("Service name is missing!"), this);
        co_return;
    }
    // systemctl would read a glob as a pattern over every unit, and a leading "-" as an option.
    if (!InputRules::isValidServiceName(m_serviceName)) {
        warning(InputRules::serviceNameRule(), this);
        co_return;
    }
    auto adding = forScreen(this, m_store.updateServiceList(m_chosen, m_serviceName));
    if (!co_await std::move(adding))
        co_return;
    notifcation(tr("The service  has been created"), this);
    resetAfterStoring();
}

QCoro::Task<> CreateServiceStopStarter::chooseButtonPressed() {
    if (SubmitLock::isHeld(m_chooseButton))
        co_return;
    const SubmitLock lock(m_chooseButton);
    QCoro::Task<bool> checking = serversChosen();
    if (!co_await std::move(checking))
        co_return;
    UnitChooser *chooser = UnitChooser::open(this, m_store, m_chosen);
    if (!chooser)
        co_return;
    connect(chooser, &UnitChooser::added, this, [this] {
        notifcation(tr("The chosen units have been added to their servers"), this);
        resetAfterStoring();
    });
}

void CreateServiceStopStarter::resetAfterStoring() {
    m_nameField->clear();
    m_serviceName.clear();
    for (QCheckBox *row : std::as_const(m_rows)) {
        const QSignalBlocker quiet(row);
        row->setChecked(false);
    }
    m_chosen.clear();
}
