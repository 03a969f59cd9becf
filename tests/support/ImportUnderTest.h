#pragma once

#include "AppUnderTest.h"
#include "HomeFiles.h"
#include "fleet/ImportRowsModel.h"
#include "screens/import/ImportServers.h"
#include "screens/servers/AddRemoteServer.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStringListModel>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTest>

// The import screen of a window under test, reached as the operator reaches it (the add-server form's
// button) and driven through its widgets.
class ImportUnderTest {
public:
    // Opens the add-server form, then the import screen from its button, and waits until ~/.ssh/config
    // has been read; null (with the test failed) when the screen did not open.
    static ImportUnderTest open(AppUnderTest &app) {
        app.navigator()->push(QStringLiteral("add remote server"));
        if (auto *form = app.top<AddRemoteServer>())
            AppUnderTest::click(form, "importServersButton");
        auto *screen = app.top<ImportServers>();
        if (!screen || !QTest::qWaitFor([screen] { return !screen->isReading(); }, 10000))
            qWarning("the import screen did not open, or did not read ~/.ssh/config");
        return ImportUnderTest(screen);
    }

    ImportServers *screen() const { return m_screen; }
    QTableView *table() const { return m_screen->findChild<QTableView *>(QStringLiteral("importRowsTableView")); }
    QAbstractItemModel *rows() const { return table()->model(); }
    QString text(const char *labelName) const {
        return m_screen->findChild<QLabel *>(QLatin1String(labelName))->text();
    }

    // Each row as the table shows it, the home folder written as "~": "[x] " ticked, "[ ] " unticked,
    // "    " without a tick, then the columns' texts between " | ".
    QStringList shownRows() const {
        QStringList texts;
        for (int row = 0; row < rows()->rowCount(); ++row) {
            const QVariant tick = rows()->index(row, 0).data(Qt::CheckStateRole);
            QString text = !tick.isValid()                    ? QStringLiteral("    ")
                           : tick.toInt() == int(Qt::Checked) ? QStringLiteral("[x] ")
                                                              : QStringLiteral("[ ] ");
            QStringList cells;
            for (int column = 0; column < rows()->columnCount(); ++column)
                cells.append(rows()->index(row, column).data().toString());
            texts.append(homeAsTilde(text + cells.join(QStringLiteral(" | "))));
        }
        return texts;
    }
    // The problems listed, the home folder written as "~"; none while the list is hidden.
    QStringList shownProblems() const {
        auto *list = m_screen->findChild<QListView *>(QStringLiteral("problemsListView"));
        if (!list->isVisible())
            return {};
        QStringList texts = qobject_cast<QStringListModel *>(list->model())->stringList();
        for (QString &text : texts)
            text = homeAsTilde(text);
        return texts;
    }
    int rowOf(const QString &hostName) const {
        for (int row = 0; row < rows()->rowCount(); ++row)
            if (rows()->index(row, 0).data().toString() == hostName)
                return row;
        qWarning("no row for %s", qPrintable(hostName));
        return -1;
    }

    // A click on the row's box, as the mouse does it.
    void clickTick(const QString &hostName) const {
        QTableView *view = table();
        const QModelIndex index = rows()->index(rowOf(hostName), 0);
        view->scrollTo(index);
        QStyleOptionViewItem option;
        option.initFrom(view->viewport());
        option.rect = view->visualRect(index);
        option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        option.text = index.data().toString();
        const QRect box = view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box.center());
    }
    // The row made current with a click on its name, then Space, as the keyboard does it.
    void spaceTick(const QString &hostName) const {
        QTableView *view = table();
        const QModelIndex index = rows()->index(rowOf(hostName), 0);
        view->scrollTo(index);
        const QRect cell = view->visualRect(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(cell.right() - 4, cell.center().y()));
        QTest::keyClick(view, Qt::Key_Space);
    }

    // Chooses the file in the screen's file dialog, as the operator does, and waits until it is read.
    void chooseInventory(const QString &path) const {
        AppUnderTest::click(m_screen, "inventoryButton");
        QFileDialog *dialog = nullptr; // a dialog closed before may not be deleted yet
        for (auto *shown : m_screen->findChildren<QFileDialog *>(QStringLiteral("inventoryFileDialog")))
            if (shown->isVisible())
                dialog = shown;
        QVERIFY(dialog);
        dialog->selectFile(path);
        QPushButton *open = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Open);
        QVERIFY(open && open->isEnabled());
        QTest::mouseClick(open, Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
        QTRY_VERIFY(!m_screen->isReading());
    }

    void typePasswords(const QString &sudo, const QString &login) const {
        for (const auto &[name, text] : {std::pair{"sudoPasswordEdit", sudo}, {"loginPasswordEdit", login}}) {
            auto *field = m_screen->findChild<QLineEdit *>(QLatin1String(name));
            field->clear();
            if (!text.isEmpty())
                QTest::keyClicks(field, text);
        }
    }

    // Presses "Import" and waits for the import to end.
    void import(std::chrono::milliseconds bound = std::chrono::seconds(60)) const {
        AppUnderTest::click(m_screen, "importButton");
        if (!QTest::qWaitFor([this] { return !m_screen->isImporting(); }, int(bound.count())))
            qWarning("the import did not end");
    }

private:
    explicit ImportUnderTest(ImportServers *screen)
        : m_screen(screen) {}
    ImportServers *m_screen;
};
