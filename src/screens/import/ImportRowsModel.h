#pragma once

#include "inventory/ImportPlan.h"

#include <QAbstractTableModel>
#include <QList>

// The import screen's table: one row per host found, with what importing it would do, and a tick on
// the rows that can be imported. Held in memory only.
class ImportRowsModel : public QAbstractTableModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImportRowsModel)

public:
    enum Column { HostColumn, AddressColumn, PortColumn, UserColumn, LoginColumn, OutcomeColumn, GroupsColumn };
    static constexpr int kColumns = GroupsColumn + 1;

    struct TickedCounts {
        int byKey = 0;
        int byPassword = 0;
    };

    explicit ImportRowsModel(QObject *parent = nullptr);

    // Shows a new plan. A row shown before (the same name from the same file and line) keeps its tick
    // while it can still be ticked; any other row starts ticked when its host is new.
    void setPlan(QList<PlannedRow> plan);
    const QList<PlannedRow> &plan() const { return m_plan; }
    bool isTicked(int row) const { return m_ticked.at(row); }
    void setAllTicked(bool ticked);
    // While an import runs the ticks stay as they are.
    void setFrozen(bool frozen) { m_frozen = frozen; }
    QList<PlannedRow> tickedRows() const;
    TickedCounts tickedCounts() const;
    // Whether any row is in a group (hosts from an inventory).
    bool hasGroups() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

signals:
    void ticksChanged();

private:
    QVariant display(const PlannedRow &row, int column) const;
    QVariant toolTip(const PlannedRow &row, int column) const;
    // What importing the row does, in a sentence.
    QString outcome(const PlannedRow &row) const;

    QList<PlannedRow> m_plan;
    QList<bool> m_ticked;
    bool m_frozen = false;
};
