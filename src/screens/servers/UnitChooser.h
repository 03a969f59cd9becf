#pragma once

#include "remote/ServerUnitsReader.h"

#include <QCoroTask>
#include <QWidget>

class DataBase;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class UnitChoiceModel;

// The units the form's ticked servers have, read from them when it opens, to choose from: one row per
// unit of their union with on how many of them it is and runs, a filter by name, and a check mark per
// unit. "Add" stores each checked name on the ticked servers that have it, as a typed name is stored.
class UnitChooser : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UnitChooser)

public:
    UnitChooser(DataBase &store, QStringList servers);

    // Opens the chooser over the screen that holds `context`.
    static UnitChooser *open(QWidget *context, DataBase &store, QStringList servers);

    // Whether the servers have all answered, or failed.
    bool isRead() const { return m_read; }
    QCoro::Task<> addChosen();

signals:
    // The chosen names were stored, just before the chooser closes.
    void added();

protected:
    // Space over several selected rows checks them all, or unchecks them when all are checked: filter,
    // select all shown, Space.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> readUnits();
    // What the reading found, said above the list: the servers that could not be read, and what was
    // left out of the others' lists.
    void tellReadings(const QList<ServerUnitsReader::Reading> &readings);

    DataBase &m_store;
    const QStringList m_servers;
    bool m_read = false;
    UnitChoiceModel *m_model;
    QLabel *m_status;
    QLineEdit *m_filter;
    QListView *m_list;
    QPushButton *m_addButton;
};
