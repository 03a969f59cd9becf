#pragma once

#include "inventory/ImportPlan.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <optional>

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
        // Of those, the rows without a secret of their own, which take the shared field's.
        int byKeyShared = 0;
        int byPasswordShared = 0;
    };

    explicit ImportRowsModel(QObject *parent = nullptr);

    // Shows a new plan. A row shown before (the same name from the same file and line) that could be
    // ticked keeps its tick while it can still be ticked; any other row starts ticked when its host is
    // new (one that a login chosen here made importable, for one).
    void setPlan(QList<PlannedRow> plan);
    const QList<PlannedRow> &plan() const { return m_plan; }
    bool isTicked(int row) const { return m_ticked.at(row); }
    void setAllTicked(bool ticked);
    // While an import runs the ticks stay as they are.
    void setFrozen(bool frozen) { m_frozen = frozen; }
    // The ticked rows, and the new rows of the jump hosts they are reached through: a server is imported
    // with its way to it.
    QList<PlannedRow> tickedRows() const;
    // Of tickedRows.
    TickedCounts tickedCounts() const;
    // Whether any row is in a group (hosts from an inventory).
    bool hasGroups() const;

    // What the operator chose for a row, kept while a row of the same name from the same file and line
    // is shown: its login (the plan is then made anew, see choicesChanged) and its own password, which
    // its keyring entry gets in place of the shared one (sudo's for a key login).
    bool canChooseLogin(int row) const;
    void chooseLogin(int row, const LoginMethod &login);
    void choosePassword(int row, const QString &password);
    // The host as the operator chose it; the chosen login's key file is still to be checked.
    FoundHost chosen(FoundHost host) const;
    bool hasChosenLogin(const FoundHost &host) const;
    // The row showing the host of that name, file and line, or -1.
    int rowOf(const FoundHost &host) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

signals:
    void ticksChanged();
    // A login was chosen: the rows are to be planned anew with chosen().
    void loginChosen();

private:
    // Whether each row is among tickedRows.
    QList<bool> imported() const;
    QVariant display(const PlannedRow &row, int column) const;
    QVariant toolTip(const PlannedRow &row, int column) const;
    // What importing the row does, in a sentence.
    QString outcome(const PlannedRow &row) const;

    struct Choice {
        std::optional<LoginMethod> login;
        // Given, even empty (the shared one then serves, whatever the file gave).
        std::optional<QString> password;
    };

    QList<PlannedRow> m_plan;
    QList<bool> m_ticked;
    QHash<QString, Choice> m_choices;
    bool m_frozen = false;
};
