#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>
#include <array>
#include <optional>

class DataBase;
class DialogRoute;

using DeletionTargets = std::array<std::optional<QString>, 2>;

// The deletion confirmation: "Confirm" deletes through the store and opens a new home screen above
// the dialog; "Exist", a tap outside or Escape closes it.
class DeletionDialog : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeletionDialog)

public:
    static inline const QString kDeleteServer = QStringLiteral("delete server");
    static inline const QString kDeleteService = QStringLiteral("deleteServiceFromServer");

    DeletionDialog(DataBase &store, const QString &title, QString kind, DeletionTargets targets);

private:
    QCoro::Task<> confirm();

    DataBase &m_store;
    const QString m_kind;
    const DeletionTargets m_targets;
};

// Shows the dialog over the screen that holds `context`; completes when the dialog has closed.
QCoro::Task<> showMyDialog(QWidget *context, DataBase &store, QString title, QString kind, DeletionTargets targets);
