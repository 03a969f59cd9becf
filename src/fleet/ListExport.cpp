#include "fleet/ListExport.h"

#include "fleet/ServiceListModel.h"
#include "store/ServerRecord.h"
#include "store/ServiceState.h"
#include "store/StoredJson.h"

#include <QAbstractItemModel>
#include <QSaveFile>

namespace ListExport {

namespace {

const QStringList &columns() {
    static const QStringList names{QStringLiteral("server"),    QStringLiteral("name"),  QStringLiteral("groups"),
                                   QStringLiteral("service"),   QStringLiteral("state"), QStringLiteral("detail"),
                                   QStringLiteral("lastChange")};
    return names;
}

QString lastChangeText(const QDateTime &at) {
    return at.isValid() ? at.toUTC().toString(Qt::ISODateWithMs) : QString();
}

QStringList fieldsOf(const Row &row) {
    return {row.server, row.name,   ServerRecord::groupsText(row.groups), row.service,
            row.state,  row.detail, lastChangeText(row.lastChange)};
}

// A cell a spreadsheet would take for a formula is shown as text.
QString csvField(QString text) {
    if (!text.isEmpty() && QStringLiteral("=+-@").contains(text.front()))
        text.prepend(u'\'');
    if (text.contains(u',') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r'))
        text = u'"' + text.replace(u'"', QStringLiteral("\"\"")) + u'"';
    return text;
}

QString csvLine(const QStringList &fields) {
    QStringList cells;
    cells.reserve(fields.size());
    for (const QString &field : fields)
        cells.append(csvField(field));
    return cells.join(u',') + QStringLiteral("\r\n");
}

} // namespace

QList<Row> rows(const QAbstractItemModel &shown) {
    QList<Row> rows;
    for (int s = 0; s < shown.rowCount(); ++s) {
        const QModelIndex server = shown.index(s, 0);
        for (int j = 0; j < shown.rowCount(server); ++j) {
            const QModelIndex service = shown.index(j, 0, server);
            rows.append({service.data(ServiceListModel::ServerIpRole).toString(),
                         service.data(ServiceListModel::ServerNameRole).toString(),
                         service.data(ServiceListModel::ServerGroupsRole).toStringList(),
                         service.data(ServiceListModel::ServiceNameRole).toString(),
                         ServiceStates::word(service.data(ServiceListModel::ServiceStateRole).value<ServiceState>()),
                         service.data(ServiceListModel::DetailRole).toString(),
                         service.data(ServiceListModel::LastChangedRole).toDateTime()});
        }
    }
    return rows;
}

QByteArray csv(const QList<Row> &rows) {
    QString text = csvLine(columns());
    for (const Row &row : rows)
        text += csvLine(fieldsOf(row));
    return text.toUtf8();
}

QByteArray json(const QList<Row> &rows) {
    Json array = Json::array();
    for (const Row &row : rows) {
        Json object = Json::object();
        const QStringList fields = fieldsOf(row);
        for (qsizetype i = 0; i < columns().size(); ++i)
            object[StoredJson::toUtf8(columns().at(i))] = StoredJson::toUtf8(fields.at(i));
        Json groups = Json::array();
        for (const QString &group : row.groups)
            groups.push_back(StoredJson::toUtf8(group));
        object["groups"] = std::move(groups);
        if (!row.lastChange.isValid())
            object["lastChange"] = nullptr;
        array.push_back(std::move(object));
    }
    return QByteArray::fromStdString(array.dump(2) + '\n');
}

QByteArray encode(const QList<Row> &rows, Format format) {
    return format == Format::Json ? json(rows) : csv(rows);
}

Format formatOf(const QString &path) {
    return path.endsWith(QLatin1String(".json"), Qt::CaseInsensitive) ? Format::Json : Format::Csv;
}

QString write(const QString &path, const QByteArray &contents) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(contents) != contents.size())
        return file.errorString();
    if (!file.commit())
        return file.errorString();
    return {};
}

} // namespace ListExport
