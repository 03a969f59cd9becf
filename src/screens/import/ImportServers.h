#pragma once

#include "inventory/FoundHost.h"

#include <QCoroTask>
#include <QWidget>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QStringListModel;
class QTableView;

class DataBase;
class ImportRowsModel;

// The screen on which the operator brings in servers from ~/.ssh/config and an Ansible inventory. It
// shows what each host found would become before anything is stored: new hosts ticked, stored ones with
// what would change, the others with why they cannot be imported, and every line the files could not
// give. "Import" stores the ticked rows as the add-server form stores a server, without services.
class ImportServers : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImportServers)

public:
    // Shown at most: a file of garbage gives a problem per line.
    static constexpr int kShownProblems = 500;

    explicit ImportServers(DataBase &store, QWidget *parent = nullptr);

    ImportRowsModel *rows() const { return m_rows; }
    // Whether a file is still being read.
    bool isReading() const { return m_readingConfig || m_inventoryShown != m_inventoryReadings; }
    bool isImporting() const { return m_importing; }

    // Opens the file dialog in which the operator chooses an inventory; it does not wait for the choice.
    void chooseInventory();
    // Reads the inventory in place of any read before, off the user-interface thread.
    QCoro::Task<> readInventory(QString path);
    QCoro::Task<> importPressed();

signals:
    // An import has ended, whatever it came to.
    void importFinished();

private:
    QCoro::Task<> readSshConfig();
    // The login and password of the row made current, to change.
    void showRowChoice();
    void rowLoginActivated(int item);
    // Compares the hosts of both files with the stored servers anew and shows the rows.
    void plan();
    void showSources();
    void showProblems();
    void showTicked();
    void setImporting(bool importing);
    void showOutcome(const QString &text, bool failed);

    DataBase &m_store;
    ImportRowsModel *m_rows;
    QStringListModel *m_problems;

    HostsRead m_config;
    bool m_readingConfig = false;
    // Once read: empty when there is no ~/.ssh/config.
    QString m_configPath;
    HostsRead m_inventory;
    QString m_inventoryPath;
    // Counts the inventories chosen and the one shown: only the latest choice is shown.
    int m_inventoryReadings = 0;
    int m_inventoryShown = 0;
    bool m_importing = false;

    QLabel *m_sourcesLabel;
    QPushButton *m_inventoryButton;
    QTableView *m_table;
    QPushButton *m_tickAllButton;
    QPushButton *m_untickAllButton;
    QLabel *m_tickedLabel;
    QCheckBox *m_configShown;
    QCheckBox *m_inventoryWins;
    QComboBox *m_rowLogin;
    QLineEdit *m_rowPasswordField;
    QLabel *m_problemsLabel;
    QListView *m_problemsList;
    QLineEdit *m_sudoPasswordField;
    QLineEdit *m_loginPasswordField;
    QProgressBar *m_progress;
    QLabel *m_outcomeLabel;
    QAbstractButton *m_importButton;
};
