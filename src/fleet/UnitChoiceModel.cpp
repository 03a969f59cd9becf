#include "fleet/UnitChoiceModel.h"

UnitChoiceModel::UnitChoiceModel(QObject *parent)
    : QAbstractListModel(parent) {}

void UnitChoiceModel::setCatalogue(const UnitCatalogue::Union &catalogue) {
    beginResetModel();
    m_units = catalogue.units();
    m_checked = QList<bool>(m_units.size(), false);
    m_serversRead = catalogue.serverCount();
    endResetModel();
    emit chosenChanged();
}

QList<UnitCatalogue::CataloguedUnit> UnitChoiceModel::chosen() const {
    QList<UnitCatalogue::CataloguedUnit> checked;
    for (qsizetype row = 0; row < m_units.size(); ++row) {
        if (m_checked.at(row))
            checked.append(m_units.at(row));
    }
    return checked;
}

bool UnitChoiceModel::isRow(const QModelIndex &index) const {
    return index.isValid() && index.model() == this && !index.parent().isValid() && index.column() == 0 &&
           index.row() < m_units.size();
}

int UnitChoiceModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_units.size());
}

QVariant UnitChoiceModel::data(const QModelIndex &index, int role) const {
    if (!isRow(index))
        return {};
    const UnitCatalogue::CataloguedUnit &unit = m_units.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return describe(unit, m_serversRead);
    case Qt::ToolTipRole:
        return unit.servers.join(QStringLiteral(", "));
    case Qt::CheckStateRole:
        return m_checked.at(index.row()) ? Qt::Checked : Qt::Unchecked;
    case NameRole:
        return unit.name;
    case ServersRole:
        return unit.servers;
    case RunningRole:
        return unit.running;
    default:
        return {};
    }
}

bool UnitChoiceModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (role != Qt::CheckStateRole || !isRow(index))
        return false;
    const bool checked = value.value<Qt::CheckState>() == Qt::Checked;
    if (m_checked.at(index.row()) == checked)
        return true;
    m_checked[index.row()] = checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit chosenChanged();
    return true;
}

Qt::ItemFlags UnitChoiceModel::flags(const QModelIndex &index) const {
    if (!isRow(index))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
}

QHash<int, QByteArray> UnitChoiceModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(NameRole, "name");
    names.insert(ServersRole, "servers");
    names.insert(RunningRole, "running");
    return names;
}

QString UnitChoiceModel::describe(const UnitCatalogue::CataloguedUnit &unit, int serversRead) {
    return tr("%1 \u2014 on %2 of %3, %4 running")
        .arg(unit.name)
        .arg(unit.servers.size())
        .arg(serversRead)
        .arg(unit.running);
}
