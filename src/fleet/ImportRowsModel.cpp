#include "fleet/ImportRowsModel.h"

#include <QColor>
#include <QFileInfo>
#include <QHash>

namespace {

// Grey, as a disabled text: rows that cannot be ticked.
constexpr QRgb kInertTextColor = 0xFF616161;

// Tells a row apart from the others of the same plan, and from those of the next plan of the same files.
QString rowKey(const FoundHost &host) {
    return host.source.file + QLatin1Char('\n') + QString::number(host.source.line) + QLatin1Char('\n') + host.name;
}

// How the Login column names a login.
QString loginName(const LoginMethod &login) {
    switch (login.kind) {
    case LoginMethod::Kind::Agent:
        return ImportRowsModel::tr("agent");
    case LoginMethod::Kind::KeyFile:
        return ImportRowsModel::tr("key file %1").arg(QFileInfo(login.keyFile).fileName());
    case LoginMethod::Kind::Password:
        break;
    }
    return ImportRowsModel::tr("password");
}

} // namespace

ImportRowsModel::ImportRowsModel(QObject *parent)
    : QAbstractTableModel(parent) {}

void ImportRowsModel::setPlan(QList<PlannedRow> plan) {
    QHash<QString, bool> ticks;
    ticks.reserve(m_plan.size());
    for (qsizetype i = 0; i < m_plan.size(); ++i)
        if (m_plan.at(i).tickable())
            ticks.insert(rowKey(m_plan.at(i).host), m_ticked.at(i));
    beginResetModel();
    m_plan = std::move(plan);
    m_ticked.clear();
    m_ticked.reserve(m_plan.size());
    for (const PlannedRow &row : std::as_const(m_plan))
        m_ticked.append(row.tickable() && ticks.value(rowKey(row.host), row.tickedAtFirst()));
    endResetModel();
    emit ticksChanged();
}

void ImportRowsModel::setAllTicked(bool ticked) {
    if (m_frozen || m_plan.isEmpty())
        return;
    for (qsizetype i = 0; i < m_plan.size(); ++i)
        m_ticked[i] = ticked && m_plan.at(i).tickable();
    emit dataChanged(index(0, HostColumn), index(rowCount() - 1, HostColumn), {Qt::CheckStateRole});
    emit ticksChanged();
}

QList<bool> ImportRowsModel::imported() const {
    QHash<QString, qsizetype> newRowOf;
    for (qsizetype i = 0; i < m_plan.size(); ++i)
        if (m_plan.at(i).action == ImportAction::Add)
            newRowOf.insert(m_plan.at(i).host.address, i);
    QList<bool> imported = m_ticked;
    for (qsizetype i = 0; i < m_plan.size(); ++i) {
        if (!m_ticked.at(i))
            continue;
        // Each step marks a row not marked before, so the walk ends within the plan's rows.
        for (qsizetype jump = newRowOf.value(m_plan.at(i).host.jumpHost.value_or(QString()), -1);
             jump >= 0 && !imported.at(jump);
             jump = newRowOf.value(m_plan.at(jump).host.jumpHost.value_or(QString()), -1))
            imported[jump] = true;
    }
    return imported;
}

QList<PlannedRow> ImportRowsModel::tickedRows() const {
    const QList<bool> chosen = imported();
    QList<PlannedRow> rows;
    for (qsizetype i = 0; i < m_plan.size(); ++i)
        if (chosen.at(i))
            rows.append(m_plan.at(i));
    return rows;
}

ImportRowsModel::TickedCounts ImportRowsModel::tickedCounts() const {
    const QList<bool> chosen = imported();
    TickedCounts counts;
    for (qsizetype i = 0; i < m_plan.size(); ++i) {
        if (!chosen.at(i))
            continue;
        const FoundHost &host = m_plan.at(i).host;
        const bool shared = host.secret(QString(), QString()).isEmpty();
        if (host.login.usesKey()) {
            ++counts.byKey;
            counts.byKeyShared += shared ? 1 : 0;
        } else {
            ++counts.byPassword;
            counts.byPasswordShared += shared ? 1 : 0;
        }
    }
    return counts;
}

bool ImportRowsModel::canChooseLogin(int row) const {
    if (m_frozen || row < 0 || row >= m_plan.size())
        return false;
    // A host that cannot be imported for another reason than its login's key file stays as it is.
    const FoundHost &host = m_plan.at(row).host;
    return !host.address.isEmpty() && host.skipReason.isEmpty();
}

void ImportRowsModel::chooseLogin(int row, const LoginMethod &login) {
    if (!canChooseLogin(row) || m_plan.at(row).host.login == login)
        return;
    m_choices[rowKey(m_plan.at(row).host)].login = login;
    emit loginChosen();
}

void ImportRowsModel::choosePassword(int row, const QString &password) {
    if (m_frozen || row < 0 || row >= m_plan.size())
        return;
    FoundHost &host = m_plan[row].host;
    m_choices[rowKey(host)].password = password;
    (host.login.usesKey() ? host.sudoPassword : host.loginPassword) = password;
    emit dataChanged(index(row, LoginColumn), index(row, LoginColumn), {Qt::DisplayRole});
    emit ticksChanged();
}

FoundHost ImportRowsModel::chosen(FoundHost host) const {
    const auto choice = m_choices.constFind(rowKey(host));
    if (choice == m_choices.cend())
        return host;
    if (choice->login) {
        host.login = *choice->login;
        host.keyProblem.clear();
        host.note = tr("Its login is the one chosen here.");
    }
    if (choice->password)
        (host.login.usesKey() ? host.sudoPassword : host.loginPassword) = *choice->password;
    return host;
}

bool ImportRowsModel::hasChosenLogin(const FoundHost &host) const {
    return m_choices.value(rowKey(host)).login.has_value();
}

int ImportRowsModel::rowOf(const FoundHost &host) const {
    const QString key = rowKey(host);
    for (qsizetype i = 0; i < m_plan.size(); ++i)
        if (rowKey(m_plan.at(i).host) == key)
            return int(i);
    return -1;
}

bool ImportRowsModel::hasGroups() const {
    return std::any_of(m_plan.cbegin(), m_plan.cend(),
                       [](const PlannedRow &row) { return !row.host.groups.isEmpty(); });
}

int ImportRowsModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_plan.size());
}

int ImportRowsModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant ImportRowsModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const PlannedRow &row = m_plan.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return display(row, index.column());
    case Qt::ToolTipRole:
        return toolTip(row, index.column());
    case Qt::CheckStateRole:
        if (index.column() == HostColumn && row.tickable())
            return m_ticked.at(index.row()) ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::ForegroundRole:
        if (!row.tickable())
            return QColor::fromRgba(kInertTextColor);
        return {};
    default:
        return {};
    }
}

QVariant ImportRowsModel::display(const PlannedRow &row, int column) const {
    const FoundHost &host = row.host;
    // A Match block is a row without a host: only its name and why it is skipped.
    const bool isHost = !host.address.isEmpty();
    switch (column) {
    case HostColumn:
        return host.name;
    case AddressColumn:
        return host.address;
    case PortColumn:
        return isHost && host.port > 0 ? QString::number(host.port) : QString();
    case UserColumn:
        return host.userName;
    case LoginColumn:
        if (!isHost)
            return QString();
        if (!host.secret(QString(), QString()).isEmpty())
            return tr("%1, own password").arg(loginName(host.login));
        return loginName(host.login);
    case GroupsColumn:
        return host.groups.join(QStringLiteral(", "));
    case OutcomeColumn:
        break;
    }
    QString text = outcome(row);
    if (!host.jumpHost.value_or(QString()).isEmpty() && row.action != ImportAction::Skip)
        text += QLatin1Char(' ') + tr("Through %1.").arg(*host.jumpHost);
    return host.note.isEmpty() ? text : text + QLatin1Char(' ') + host.note;
}

QString ImportRowsModel::outcome(const PlannedRow &row) const {
    switch (row.action) {
    case ImportAction::Add:
        return tr("New server.");
    case ImportAction::Update:
        return tr("Stored; importing changes %1.").arg(row.changes.join(QStringLiteral(", ")));
    case ImportAction::Unchanged:
        return tr("Stored as found.");
    case ImportAction::Skip:
        break;
    }
    return tr("Skipped: %1").arg(row.reason);
}

QVariant ImportRowsModel::toolTip(const PlannedRow &row, int column) const {
    switch (column) {
    case HostColumn:
        return row.host.source.text();
    case LoginColumn:
        if (row.host.login.kind == LoginMethod::Kind::KeyFile)
            return row.host.login.keyFile;
        return {};
    case PortColumn:
        return {};
    default:
        // A text the column may cut short: the whole of it.
        return display(row, column);
    }
}

QVariant ImportRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case HostColumn:
        return tr("Host");
    case AddressColumn:
        return tr("Address");
    case PortColumn:
        return tr("Port");
    case UserColumn:
        return tr("User");
    case LoginColumn:
        return tr("Login");
    case GroupsColumn:
        return tr("Groups");
    case OutcomeColumn:
        return tr("Importing it");
    default:
        return {};
    }
}

Qt::ItemFlags ImportRowsModel::flags(const QModelIndex &index) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == HostColumn && m_plan.at(index.row()).tickable() && !m_frozen)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

bool ImportRowsModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsUserCheckable))
        return false;
    const bool ticked = static_cast<Qt::CheckState>(value.toInt()) == Qt::Checked;
    if (m_ticked.at(index.row()) == ticked)
        return true;
    m_ticked[index.row()] = ticked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit ticksChanged();
    return true;
}
