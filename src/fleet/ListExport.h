#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class QAbstractItemModel;

// What the home list shows, as a file the operator keeps or opens in a spreadsheet: one row per shown
// service, in the list's order, with its server, the server's display name and groups, the service, its
// state, the detail and when the watch last saw it change.
namespace ListExport {

struct Row {
    QString server;
    QString name;
    QStringList groups;
    QString service;
    QString state;
    QString detail;
    QDateTime lastChange; // invalid: the watch saw no change
};

enum class Format { Csv, Json };

// The rows of a list model with ServiceListModel's roles (the model itself or a filter over it).
QList<Row> rows(const QAbstractItemModel &shown);
// RFC 4180: a header line, CRLF line ends, fields quoted where they hold a comma, a quote or a line break;
// the groups one field, "web, eu".
// A field that starts with = + - or @ gets a leading ' so that a spreadsheet shows it instead of running it.
QByteArray csv(const QList<Row> &rows);
// A JSON array of objects, one per row, keys in the column order; the groups an array of names, an unknown
// last change null.
QByteArray json(const QList<Row> &rows);
QByteArray encode(const QList<Row> &rows, Format format);
// The format a chosen file name asks for: JSON for ".json" in any case, CSV otherwise.
Format formatOf(const QString &path);
// Writes the file whole or not at all (temporary file, then rename); gives why not, or empty. Blocks on
// the disk: run it off the user-interface thread.
QString write(const QString &path, const QByteArray &contents);

} // namespace ListExport
