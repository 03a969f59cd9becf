#pragma once

#include <QWidget>

class DataBase;
class QCheckBox;
class QPlainTextEdit;

// The ignore rules of what the survey finds on the servers: the glob patterns, one a line, and whether
// transient units are skipped. "Save" keeps them (a line that is no pattern is refused with its number);
// "Defaults" puts back the list Velkora ships. They apply from the next survey or watcher's look on, and
// never to the services the operator named.
class IgnoredUnits : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IgnoredUnits)

public:
    explicit IgnoredUnits(DataBase &store, QWidget *parent = nullptr);

private:
    void save();
    void showRules(const QStringList &patterns, bool skipTransient);

    DataBase &m_store;
    QPlainTextEdit *m_patterns;
    QCheckBox *m_skipTransient;
};
