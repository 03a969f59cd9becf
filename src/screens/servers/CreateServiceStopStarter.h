#pragma once

#include <QCoroTask>
#include <QWidget>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QVBoxLayout;

class DataBase;

// The form on which the operator adds a service name to one or more stored servers, chosen with a
// checkbox each (or all those of a group at once): a typed name, whose existence shows at the next survey, or
// names chosen from the units the ticked servers have.
class CreateServiceStopStarter : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CreateServiceStopStarter)

public:
    explicit CreateServiceStopStarter(DataBase &store, QWidget *parent = nullptr);

    QCoro::Task<> createButtonPressed();
    // Opens the chooser of the ticked servers' units, once a server is ticked.
    QCoro::Task<> chooseButtonPressed();
    // The addresses of the checked rows, in the order in which they were checked.
    const QStringList &chosen() const { return m_chosen; }
    QList<QCheckBox *> rows() const { return m_rows; }
    // Ticks every server of the group chosen in it; shown once servers are in groups.
    QComboBox *groupCombo() const { return m_groupCombo; }
    // Whether the stored servers have been read into rows.
    bool isLoaded() const { return m_loaded; }

protected:
    // Hidden under another page, the form keeps what was typed and chosen but not its rows, which are
    // read from the store again when it is shown.
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    DataBase &m_store;
    QCoro::Task<> _loadServerListFromPrefs();
    void _toggleRemoteServerCheckBox(QCheckBox *row, const QString &address);
    void leaveFor(const QString &route);
    void dropRows();
    // Whether servers are stored and some are ticked; says what is missing when not.
    QCoro::Task<bool> serversChosen();
    // After names were stored: the name field emptied, no row ticked.
    void resetAfterStoring();

    QString m_serviceName;
    QStringList m_chosen;
    QList<QCheckBox *> m_rows;
    // Each row's server's groups.
    QList<QStringList> m_rowGroups;
    bool m_loaded = false;
    bool m_rowsDropped = false;
    // Counts the readings of the stored servers: only the latest one makes rows.
    int m_readings = 0;
    QLineEdit *m_nameField;
    QComboBox *m_groupCombo;
    QVBoxLayout *m_rowsLayout;
    QAbstractButton *m_createButton;
    QAbstractButton *m_chooseButton;
};
