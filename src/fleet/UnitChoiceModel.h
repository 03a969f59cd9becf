#pragma once

#include "remote/UnitCatalogue.h"

#include <QAbstractListModel>

// The units of the ticked servers for the operator to choose from: a row per unit of their union, by
// name, saying how many of the servers read have it and how many of those run it, with a check mark.
class UnitChoiceModel : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UnitChoiceModel)

public:
    enum Role {
        NameRole = Qt::UserRole + 1, // the unit's name, as it is stored when chosen
        ServersRole,                 // the addresses of the servers that have it
        RunningRole,                 // how many of them run it
    };

    explicit UnitChoiceModel(QObject *parent = nullptr);

    // Replaces the rows with the union's units; nothing is checked.
    void setCatalogue(const UnitCatalogue::Union &catalogue);
    // The checked units, by name, each with the servers that have it.
    QList<UnitCatalogue::CataloguedUnit> chosen() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QHash<int, QByteArray> roleNames() const override;

    // "nginx.service — on 40 of 42, 38 running".
    static QString describe(const UnitCatalogue::CataloguedUnit &unit, int serversRead);

signals:
    // The checked rows changed.
    void chosenChanged();

private:
    // A row of this model; the views also ask about the invalid index.
    bool isRow(const QModelIndex &index) const;

    QList<UnitCatalogue::CataloguedUnit> m_units;
    QList<bool> m_checked;
    int m_serversRead = 0;
};
