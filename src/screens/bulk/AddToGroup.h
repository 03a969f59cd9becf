#pragma once

#include <QWidget>
#include <functional>

class DialogRoute;
class QComboBox;
class QPushButton;

// The question of "Add to group…": the group (one of those known, or a new name typed) to file the servers
// of the chosen services under; "Add" gives the name, bounded as a group name is kept.
class AddToGroup : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddToGroup)

public:
    using Chosen = std::function<void(const QString &group)>;

    AddToGroup(const QStringList &servers, const QStringList &groups, Chosen chosen);

    QComboBox *groupCombo() const { return m_group; }
    QPushButton *addButton() const { return m_add; }

private:
    QComboBox *m_group;
    QPushButton *m_add;
};

// Opens the question over the screen that holds `context`; `chosen` runs once a group is given and the
// question closed. Returns its route, or null when that screen is not shown by a navigator.
DialogRoute *openAddToGroup(QWidget *context, const QStringList &servers, const QStringList &groups,
                            AddToGroup::Chosen chosen);
