#include "screens/import/ImportServers.h"

#include "fleet/ImportRowsModel.h"
#include "inventory/AnsibleInventoryReader.h"
#include "inventory/ImportPlan.h"
#include "inventory/ImportWriter.h"
#include "inventory/SshConfigReader.h"
#include "remote/PrivateKeyFile.h"
#include "screens/ScreenTask.h"
#include "store/DataBase.h"
#include "ui/BigButton.h"
#include "ui/HeaderBar.h"
#include "ui/HomeButton.h"
#include "ui/MessageBars.h"
#include "ui/Navigator.h"
#include "ui/Style.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoroFuture>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStringListModel>
#include <QTableView>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace {

// ~/.ssh/config as the operator knows it, whatever the home folder is.
const QString kConfigName = QStringLiteral("~/.ssh/config");

// The row login box holds each login's kind as its item's data, and a key file's path under this role.
constexpr int kKeyFileRole = Qt::UserRole + 1;

// What a worker thread read: the file's hosts and problems, or that there is no such file.
struct ConfigRead {
    QString path;
    bool found = false;
    HostsRead hosts;
};

// Why the add-server form would refuse the key file (missing, unreadable, holding no private key Velkora
// can use), or empty. A locked key is only read: its passphrase is asked when it is used. Blocks.
QString keyFileRefusal(const QString &keyFile) {
    try {
        PrivateKeyFile::open(keyFile, std::nullopt);
    } catch (const VelkoraError &failure) {
        return failure.message();
    }
    return {};
}

// A host whose key file the add-server form would refuse cannot be imported with it, unless another key
// file ssh would offer after it can be used: the first that can is the login. Each file is read once.
// Blocks: for a worker thread.
HostsRead withKeyFilesChecked(HostsRead read) {
    QHash<QString, QString> refusals;
    const auto refusal = [&refusals](const QString &keyFile) {
        if (!refusals.contains(keyFile))
            refusals.insert(keyFile, keyFileRefusal(keyFile));
        return refusals.value(keyFile);
    };
    for (FoundHost &host : read.hosts) {
        if (host.login.kind != LoginMethod::Kind::KeyFile || !host.whyNot().isEmpty())
            continue;
        host.keyProblem = refusal(host.login.keyFile);
        for (const QString &other : std::as_const(host.otherKeyFiles)) {
            if (host.keyProblem.isEmpty())
                break;
            if (refusal(other).isEmpty()) {
                host.login = LoginMethod::keyFileAt(other);
                host.keyProblem.clear();
            }
        }
    }
    return read;
}

QLineEdit *passwordField(const QString &objectName, const QString &placeholder, QWidget *parent) {
    auto *field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setEchoMode(QLineEdit::Password);
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    field->setStyleSheet(Style::passwordFieldSheet());
    field->setPlaceholderText(placeholder);
    return field;
}

} // namespace

ImportServers::ImportServers(DataBase &store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_rows(new ImportRowsModel(this))
    , m_problems(new QStringListModel(this))
    , m_sourcesLabel(new QLabel(this))
    , m_inventoryButton(new QPushButton(tr("Choose an Ansible inventory…"), this))
    , m_table(new QTableView(this))
    , m_tickAllButton(new QPushButton(tr("Tick all"), this))
    , m_untickAllButton(new QPushButton(tr("Untick all"), this))
    , m_tickedLabel(new QLabel(this))
    , m_configShown(new QCheckBox(tr("List the hosts of %1").arg(kConfigName), this))
    , m_inventoryWins(new QCheckBox(tr("Where both list a server, the inventory's values win"), this))
    , m_rowLogin(new QComboBox(this))
    , m_rowPasswordField(passwordField(QStringLiteral("rowPasswordEdit"), tr("Empty: the shared one"), this))
    , m_problemsLabel(new QLabel(this))
    , m_problemsList(new QListView(this))
    , m_sudoPasswordField(
          passwordField(QStringLiteral("sudoPasswordEdit"), tr("Empty: sudo is asked for no password"), this))
    , m_loginPasswordField(passwordField(QStringLiteral("loginPasswordEdit"), tr("Needed for password logins"), this))
    , m_progress(new QProgressBar(this))
    , m_outcomeLabel(new QLabel(this)) {
    setObjectName(QStringLiteral("importServers"));
    Style::fillBackground(this, Style::backGroundColor);

    m_sourcesLabel->setObjectName(QStringLiteral("sourcesLabel"));
    m_sourcesLabel->setWordWrap(true);
    m_inventoryButton->setObjectName(QStringLiteral("inventoryButton"));
    connect(m_inventoryButton, &QPushButton::clicked, this, &ImportServers::chooseInventory);
    auto *sources = new QHBoxLayout;
    sources->addWidget(m_sourcesLabel, 1);
    sources->addWidget(m_inventoryButton, 0, Qt::AlignTop);
    // An inventory may be read alone, or with ~/.ssh/config ahead of it; where both list one address
    // the first listed counts, so the inventory goes first when its values are to win.
    m_configShown->setObjectName(QStringLiteral("sshConfigCheckBox"));
    m_configShown->setChecked(true);
    m_inventoryWins->setObjectName(QStringLiteral("inventoryWinsCheckBox"));
    m_inventoryWins->setEnabled(false); // until an inventory is read
    connect(m_configShown, &QCheckBox::toggled, this, &ImportServers::plan);
    connect(m_inventoryWins, &QCheckBox::toggled, this, &ImportServers::plan);
    auto *sourceChoices = new QHBoxLayout;
    sourceChoices->addWidget(m_configShown);
    sourceChoices->addWidget(m_inventoryWins);
    sourceChoices->addStretch();

    // Hundreds of rows: fixed row heights and column widths, so that nothing measures every row.
    m_table->setObjectName(QStringLiteral("importRowsTableView"));
    m_table->setModel(m_rows);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideRight);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    QHeaderView *columns = m_table->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    // Narrow enough that what importing a row does shows in a window 600 wide: longer texts are cut
    // short, and shown whole in their tooltips; the groups come last and scroll.
    const auto widthOf = [this](const char *sample) {
        return fontMetrics().horizontalAdvance(QLatin1String(sample)) + 12;
    };
    const QList<std::pair<int, int>> widths{
        {ImportRowsModel::HostColumn, widthOf("web-server-1") + 20}, // and the tick
        {ImportRowsModel::AddressColumn, widthOf("127.0.0.100")},
        {ImportRowsModel::PortColumn, widthOf("65535")},
        {ImportRowsModel::UserColumn, widthOf("deploy")},
        {ImportRowsModel::LoginColumn, widthOf("key file id_rsa")},
        {ImportRowsModel::OutcomeColumn, widthOf("Stored; importing changes port 22 -> 2222.")},
        {ImportRowsModel::GroupsColumn, widthOf("webservers, production")}};
    for (const auto &[column, width] : widths)
        m_table->setColumnWidth(column, width);
    columns->setStretchLastSection(true);

    m_tickAllButton->setObjectName(QStringLiteral("tickAllButton"));
    m_untickAllButton->setObjectName(QStringLiteral("untickAllButton"));
    connect(m_tickAllButton, &QPushButton::clicked, this, [this] { m_rows->setAllTicked(true); });
    connect(m_untickAllButton, &QPushButton::clicked, this, [this] { m_rows->setAllTicked(false); });
    m_tickedLabel->setObjectName(QStringLiteral("tickedLabel"));
    auto *ticks = new QHBoxLayout;
    ticks->addWidget(m_tickAllButton);
    ticks->addWidget(m_untickAllButton);
    ticks->addWidget(m_tickedLabel, 1);
    connect(m_rows, &ImportRowsModel::ticksChanged, this, &ImportServers::showTicked);
    connect(m_rows, &ImportRowsModel::loginChosen, this, &ImportServers::plan);

    // The row made current can be given another login, and a password of its own where it differs
    // from the others'.
    m_rowLogin->setObjectName(QStringLiteral("rowLoginCombo"));
    connect(m_rowLogin, &QComboBox::activated, this, &ImportServers::rowLoginActivated);
    connect(m_rowPasswordField, &QLineEdit::textEdited, this,
            [this](const QString &password) { m_rows->choosePassword(m_table->currentIndex().row(), password); });
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &ImportServers::showRowChoice);
    connect(m_rows, &QAbstractItemModel::modelReset, this, &ImportServers::showRowChoice);
    auto *rowChoice = new QHBoxLayout;
    rowChoice->addWidget(new QLabel(tr("Selected row's login:"), this));
    rowChoice->addWidget(m_rowLogin, 1);
    rowChoice->addWidget(new QLabel(tr("its own password:"), this));
    rowChoice->addWidget(m_rowPasswordField, 1);

    m_problemsLabel->setObjectName(QStringLiteral("problemsLabel"));
    m_problemsList->setObjectName(QStringLiteral("problemsListView"));
    m_problemsList->setModel(m_problems);
    m_problemsList->setUniformItemSizes(true);
    m_problemsList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_problemsLabel->hide();
    m_problemsList->hide();

    auto *passwords = new QFormLayout;
    passwords->addRow(tr("Sudo password of the key logins:"), m_sudoPasswordField);
    passwords->addRow(tr("Password of the password logins:"), m_loginPasswordField);
    // The common case, a fleet that shares its passwords: these serve every ticked row that has none of
    // its own (given below the table, or by the inventory).
    m_loginPasswordField->setToolTip(tr("Every ticked server that logs in with a password gets this one, unless "
                                        "it has its own."));
    m_sudoPasswordField->setToolTip(tr("Every ticked server that logs in with a key or the agent gets this one as "
                                       "its sudo password, unless it has its own."));

    m_progress->setObjectName(QStringLiteral("importProgressBar"));
    m_progress->hide();
    m_outcomeLabel->setObjectName(QStringLiteral("importOutcomeLabel"));
    m_outcomeLabel->setWordWrap(true);
    m_outcomeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_outcomeLabel->hide();

    auto *importButton = new BigButton(tr("Import"), 15, Qt::AlignBottom | Qt::AlignRight, [this] { importPressed(); });
    importButton->button()->setObjectName(QStringLiteral("importButton"));
    m_importButton = importButton->button();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(importButton);
    buttons->addStretch();

    auto *body = new QVBoxLayout;
    body->setContentsMargins(12, 8, 12, 0);
    body->addLayout(sources);
    body->addLayout(sourceChoices);
    body->addWidget(m_table, 1);
    body->addLayout(ticks);
    body->addLayout(rowChoice);
    body->addWidget(m_problemsLabel);
    body->addWidget(m_problemsList);
    body->addLayout(passwords);
    body->addWidget(m_progress);
    body->addWidget(m_outcomeLabel);
    body->addLayout(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(HeaderBar::withBackAction(tr("Import servers"), this));
    layout->addLayout(body, 1);
    layout->addSpacing(70); // room for the home button

    auto *home = new HomeButton(this);
    connect(home, &IconButton::clicked, this, [this] {
        if (auto *navigator = Navigator::of(this))
            navigator->push(QStringLiteral("HomePage"));
    });
    showTicked();
    readSshConfig();
}

QCoro::Task<> ImportServers::readSshConfig() {
    m_readingConfig = true;
    showSources();
    // The account's name may come from a directory service: asked off the user-interface thread too.
    QFuture<ConfigRead> reading = QtConcurrent::run([] {
        const LocalAccount account = LocalAccount::current();
        ConfigRead read;
        read.path = SshConfigReader::defaultPath(account);
        read.found = QFileInfo::exists(read.path);
        if (read.found)
            read.hosts = withKeyFilesChecked(SshConfigReader::read(read.path, account));
        return read;
    });
    const QPointer<ImportServers> alive(this);
    ConfigRead read = co_await reading;
    if (!alive)
        co_return;
    m_readingConfig = false;
    m_configPath = read.found ? read.path : QString();
    m_config = std::move(read.hosts);
    plan();
}

void ImportServers::chooseInventory() {
    auto *dialog = new QFileDialog(this, tr("Choose an Ansible inventory"), QDir::homePath());
    dialog->setObjectName(QStringLiteral("inventoryFileDialog"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters({tr("All files (*)"), tr("INI or YAML inventories (*.ini *.yml *.yaml *.json)")});
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) { readInventory(path); });
    dialog->open();
}

QCoro::Task<> ImportServers::readInventory(QString path) {
    const int reading = ++m_inventoryReadings;
    m_inventoryPath = path;
    showSources();
    QFuture<HostsRead> hosts = QtConcurrent::run(
        [path] { return withKeyFilesChecked(AnsibleInventoryReader::read(path, LocalAccount::current())); });
    const QPointer<ImportServers> alive(this);
    HostsRead read = co_await hosts;
    if (!alive || reading != m_inventoryReadings)
        co_return;
    m_inventoryShown = reading;
    m_inventory = std::move(read);
    plan();
}

void ImportServers::plan() {
    // The records as stored now; passwords are not needed to compare them, so the keyring is not asked.
    QList<KnownServer> known;
    try {
        for (const ServerLogin &server : m_store.storedLogins().servers)
            known.append(KnownServer::from(server.record));
    } catch (const VelkoraError &failure) {
        // Planned against no stored server; storing then refuses for the same reason, and changes nothing.
        warning(failure.message(), this);
    }
    const QModelIndex current = m_table->currentIndex();
    const std::optional<FoundHost> currentHost =
        current.isValid() ? std::optional(m_rows->plan().at(current.row()).host) : std::nullopt;
    const QList<FoundHost> &config = m_configShown->isChecked() ? m_config.hosts : QList<FoundHost>();
    QList<FoundHost> found = m_inventoryWins->isChecked() ? m_inventory.hosts + config : config + m_inventory.hosts;
    for (FoundHost &host : found) {
        const bool loginChosen = m_rows->hasChosenLogin(host);
        host = m_rows->chosen(std::move(host));
        // One key file chosen here: read at once, as the add-server form reads the one given to it.
        if (loginChosen && host.login.kind == LoginMethod::Kind::KeyFile)
            host.keyProblem = keyFileRefusal(host.login.keyFile);
    }
    m_rows->setPlan(planImport(found, known));
    if (currentHost)
        m_table->setCurrentIndex(m_rows->index(m_rows->rowOf(*currentHost), current.column()));
    m_table->setColumnHidden(ImportRowsModel::GroupsColumn, !m_rows->hasGroups());
    m_inventoryWins->setEnabled(m_configShown->isChecked() && m_inventoryShown > 0);
    showSources();
    showProblems();
}

void ImportServers::showRowChoice() {
    const int row = m_table->currentIndex().row();
    const bool choosable = m_rows->canChooseLogin(row);
    m_rowLogin->clear();
    m_rowPasswordField->clear();
    m_rowLogin->setEnabled(choosable);
    m_rowPasswordField->setEnabled(choosable);
    if (!choosable)
        return;
    const FoundHost &host = m_rows->plan().at(row).host;
    QList<LoginMethod> logins{LoginMethod::agent(), LoginMethod::password()};
    for (const QString &keyFile : QStringList{host.login.keyFile} + host.otherKeyFiles)
        if (!keyFile.isEmpty() && !logins.contains(LoginMethod::keyFileAt(keyFile)))
            logins.append(LoginMethod::keyFileAt(keyFile));
    for (const LoginMethod &login : std::as_const(logins)) {
        m_rowLogin->addItem(loginText(login), int(login.kind));
        m_rowLogin->setItemData(m_rowLogin->count() - 1, login.keyFile, kKeyFileRole);
    }
    m_rowLogin->addItem(tr("Another key file…"));
    m_rowLogin->setCurrentIndex(int(logins.indexOf(host.login)));
    m_rowPasswordField->setText(host.secret(QString(), QString()));
}

void ImportServers::rowLoginActivated(int item) {
    const int row = m_table->currentIndex().row();
    if (!m_rows->canChooseLogin(row))
        return;
    if (item == m_rowLogin->count() - 1) {
        auto *dialog =
            new QFileDialog(this, tr("Choose the private key file"), QDir::homePath() + QStringLiteral("/.ssh"));
        dialog->setObjectName(QStringLiteral("rowKeyFileDialog"));
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        const FoundHost host = m_rows->plan().at(row).host;
        connect(dialog, &QFileDialog::fileSelected, this, [this, host](const QString &path) {
            m_rows->chooseLogin(m_rows->rowOf(host), LoginMethod::keyFileAt(path));
        });
        // Nothing chosen: the row's login stays, as the box shows it again.
        connect(dialog, &QFileDialog::rejected, this, &ImportServers::showRowChoice);
        dialog->open();
        return;
    }
    m_rows->chooseLogin(row, {LoginMethod::Kind(m_rowLogin->itemData(item).toInt()),
                              m_rowLogin->itemData(item, kKeyFileRole).toString()});
}

void ImportServers::showSources() {
    QStringList lines;
    if (m_readingConfig)
        lines.append(tr("Reading %1…").arg(kConfigName));
    else if (m_configPath.isEmpty())
        lines.append(tr("There is no %1.").arg(kConfigName));
    else
        lines.append(tr("Hosts in %1: %2.").arg(m_configPath).arg(m_config.hosts.size()));
    if (m_inventoryShown != m_inventoryReadings)
        lines.append(tr("Reading %1…").arg(m_inventoryPath));
    else if (m_inventoryShown > 0)
        lines.append(tr("Hosts in %1: %2.").arg(m_inventoryPath).arg(m_inventory.hosts.size()));
    m_sourcesLabel->setText(lines.join(QLatin1Char('\n')));
}

void ImportServers::showProblems() {
    QStringList texts;
    const QList<ReadProblem> problems = m_config.problems + m_inventory.problems;
    for (const ReadProblem &problem : problems) {
        if (texts.size() == kShownProblems) {
            texts.append(tr("%1 more problems are not listed.").arg(problems.size() - kShownProblems));
            break;
        }
        texts.append(problem.text());
    }
    m_problems->setStringList(texts);
    // As high as its lines, up to four of them.
    const int lines = int(std::min<qsizetype>(texts.size(), 4));
    m_problemsList->setFixedHeight(lines * m_problemsList->sizeHintForRow(0) + 2 * m_problemsList->frameWidth());
    m_problemsLabel->setText(tr("Problems reading the files: %1").arg(problems.size()));
    m_problemsLabel->setVisible(!problems.isEmpty());
    m_problemsList->setVisible(!problems.isEmpty());
}

void ImportServers::showTicked() {
    const ImportRowsModel::TickedCounts counts = m_rows->tickedCounts();
    m_tickedLabel->setText(
        tr("Ticked: %1 with a key login, %2 with a password login.").arg(counts.byKey).arg(counts.byPassword));
    m_sudoPasswordField->setEnabled(!m_importing && counts.byKeyShared > 0);
    m_loginPasswordField->setEnabled(!m_importing && counts.byPasswordShared > 0);
}

void ImportServers::setImporting(bool importing) {
    m_importing = importing;
    m_rows->setFrozen(importing);
    for (QWidget *control :
         std::initializer_list<QWidget *>{m_inventoryButton, m_tickAllButton, m_untickAllButton, m_configShown})
        control->setEnabled(!importing);
    m_inventoryWins->setEnabled(!importing && m_configShown->isChecked() && m_inventoryShown > 0);
    showTicked();
    showRowChoice();
}

void ImportServers::showOutcome(const QString &text, bool failed) {
    m_outcomeLabel->setText(text);
    m_outcomeLabel->show();
    if (failed)
        warning(text, this);
    else
        notifcation(text, this);
}

QCoro::Task<> ImportServers::importPressed() {
    if (SubmitLock::isHeld(m_importButton))
        co_return;
    const QList<PlannedRow> ticked = m_rows->tickedRows();
    if (ticked.isEmpty()) {
        warning(tr("Please tick at least one server to import."), this);
        co_return;
    }
    const QString loginPassword = m_loginPasswordField->text();
    if (m_rows->tickedCounts().byPasswordShared > 0 && loginPassword.isEmpty()) {
        warning(tr("Please enter the password of the ticked servers that log in with a password."), this);
        m_loginPasswordField->setFocus();
        co_return;
    }
    const SubmitLock lock(m_importButton);
    setImporting(true);
    m_outcomeLabel->hide();
    m_progress->setRange(0, int(ticked.size()));
    m_progress->setValue(0);
    m_progress->show();
    const QPointer<ImportServers> alive(this);
    auto storing =
        ImportWriter::store(m_store, ticked, {loginPassword, m_sudoPasswordField->text()}, [alive](int done) {
            if (!alive)
                return false;
            alive->m_progress->setValue(done);
            return true;
        });
    const ImportOutcome outcome = co_await std::move(storing);
    if (!alive)
        co_return;
    setImporting(false);
    m_progress->hide();
    // Stored rows show as stored now and lose their ticks; rows not stored keep them, to try again.
    plan();
    const QString counts = tr("Servers added: %1, servers updated: %2.").arg(outcome.added).arg(outcome.updated);
    if (outcome.failure) {
        QStringList sentences{
            tr("%1 (%2) was not imported: %3")
                .arg(outcome.refused->host.name, outcome.refused->host.address, outcome.failure->message())};
        if (outcome.notTried > 0)
            sentences.append(tr("The %1 ticked servers after it were not tried.").arg(outcome.notTried));
        sentences.append(counts);
        showOutcome(sentences.join(QLatin1Char(' ')), true);
    } else {
        m_sudoPasswordField->clear();
        m_loginPasswordField->clear();
        showOutcome(counts, false);
    }
    emit importFinished();
}
