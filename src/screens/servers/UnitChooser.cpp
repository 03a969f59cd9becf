#include "screens/servers/UnitChooser.h"

#include "fleet/UnitChoiceModel.h"
#include "screens/ScreenTask.h"
#include "screens/prompts/PassphraseDialogQueue.h"
#include "store/DataBase.h"
#include "ui/DialogRoute.h"
#include "ui/Navigator.h"
#include "ui/Style.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QVBoxLayout>

namespace {

constexpr int kUnitListHeight = 320;

// The reader lives as long as its reading, which goes on should the chooser close first.
QCoro::Task<QList<ServerUnitsReader::Reading>> readWith(std::shared_ptr<ServerUnitsReader> reader,
                                                        QStringList servers) {
    co_return co_await reader->read(std::move(servers));
}

} // namespace

UnitChooser::UnitChooser(DataBase &store, QStringList servers)
    : m_store(store)
    , m_servers(std::move(servers))
    , m_model(new UnitChoiceModel(this))
    , m_status(new QLabel(this))
    , m_filter(new QLineEdit(this))
    , m_list(new QListView(this))
    , m_addButton(new QPushButton(tr("Add"), this)) {
    setObjectName(QStringLiteral("unitChooser"));
    auto *title = new QLabel(tr("Choose from the servers' units"), this);
    title->setStyleSheet(Style::dialogTitleSheet());
    m_status->setObjectName(QStringLiteral("unitChooserStatus"));
    m_status->setWordWrap(true);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setText(m_servers.size() == 1 ? tr("Reading the units of %1\u2026").arg(m_servers.constFirst())
                                            : tr("Reading the units of %1 servers\u2026").arg(m_servers.size()));
    m_filter->setObjectName(QStringLiteral("unitFilterEdit"));
    m_filter->setPlaceholderText(tr("Filter by name"));
    m_filter->setAccessibleName(tr("Filter the units by name"));
    m_filter->setClearButtonEnabled(true);

    auto *shown = new QSortFilterProxyModel(this);
    shown->setSourceModel(m_model);
    shown->setFilterRole(UnitChoiceModel::NameRole);
    shown->setFilterCaseSensitivity(Qt::CaseInsensitive);
    connect(m_filter, &QLineEdit::textChanged, shown, &QSortFilterProxyModel::setFilterFixedString);
    m_list->setObjectName(QStringLiteral("unitList"));
    m_list->setAccessibleName(tr("The servers' units; check those to add"));
    m_list->setModel(shown);
    m_list->setUniformItemSizes(true); // thousands of rows lay out at once
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setFixedHeight(kUnitListHeight);
    m_list->installEventFilter(this);

    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setFlat(true);
    connect(cancel, &QPushButton::clicked, this, [this] { DialogRoute::closeFor(this); });
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_addButton->setFlat(true);
    m_addButton->setEnabled(false);
    connect(m_model, &UnitChoiceModel::chosenChanged, this,
            [this] { m_addButton->setEnabled(!m_model->chosen().isEmpty()); });
    connect(m_addButton, &QPushButton::clicked, this, [this] { addChosen(); });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(m_addButton);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(m_status);
    layout->addWidget(m_filter);
    layout->addWidget(m_list);
    layout->addLayout(buttons);
    setFixedWidth(DialogRoute::kContentWidth);
    readUnits();
}

UnitChooser *UnitChooser::open(QWidget *context, DataBase &store, QStringList servers) {
    Navigator *navigator = Navigator::of(context);
    if (!navigator)
        return nullptr;
    auto *chooser = new UnitChooser(store, std::move(servers));
    navigator->pushDialog(QStringLiteral("choose units"), chooser);
    return chooser;
}

bool UnitChooser::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_list || event->type() != QEvent::KeyPress ||
        static_cast<QKeyEvent *>(event)->key() != Qt::Key_Space)
        return QWidget::eventFilter(watched, event);
    const QModelIndexList rows = m_list->selectionModel()->selectedRows();
    if (rows.size() < 2)
        return false; // the view toggles the current row
    const bool allChecked = std::all_of(rows.cbegin(), rows.cend(), [](const QModelIndex &row) {
        return row.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
    });
    for (const QModelIndex &row : rows)
        m_list->model()->setData(row, allChecked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    return true;
}

QCoro::Task<> UnitChooser::readUnits() {
    auto reader = std::make_shared<ServerUnitsReader>(m_store);
    reader->setPassphraseAsker((new PassphraseDialogQueue(this))->asker());
    auto reading = forScreen(this, readWith(std::move(reader), m_servers));
    const std::optional<QList<ServerUnitsReader::Reading>> readings = co_await std::move(reading);
    if (!readings)
        co_return;
    UnitCatalogue::Union catalogue;
    for (const ServerUnitsReader::Reading &server : *readings) {
        if (server.units)
            catalogue.add(server.address, *server.units);
    }
    m_model->setCatalogue(catalogue);
    tellReadings(*readings);
    m_read = true;
}

void UnitChooser::tellReadings(const QList<ServerUnitsReader::Reading> &readings) {
    QStringList said;
    qsizetype read = 0;
    for (const ServerUnitsReader::Reading &server : readings) {
        if (!server.units) {
            said << tr("%1 could not be read: %2").arg(server.address, server.failure);
            continue;
        }
        ++read;
        if (const QString notes = server.units->notes(); !notes.isEmpty())
            said << tr("%1: %2").arg(server.address, notes);
    }
    said.prepend(read == 1 ? tr("The units of 1 server.") : tr("The units of %1 servers.").arg(read));
    m_status->setText(said.join(u'\n'));
}

QCoro::Task<> UnitChooser::addChosen() {
    if (SubmitLock::isHeld(m_addButton))
        co_return;
    const SubmitLock lock(m_addButton);
    const QList<UnitCatalogue::CataloguedUnit> chosen = m_model->chosen();
    for (const UnitCatalogue::CataloguedUnit &unit : chosen) {
        // Exactly the ticked servers that have it (the servers read are the ticked ones).
        QStringList servers = unit.servers;
        servers.removeIf([this](const QString &server) { return !m_servers.contains(server); });
        auto adding = forScreen(this, m_store.updateServiceList(std::move(servers), unit.name));
        if (!co_await std::move(adding))
            co_return;
    }
    emit added();
    DialogRoute::closeFor(this);
}
