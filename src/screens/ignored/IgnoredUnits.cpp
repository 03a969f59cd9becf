#include "screens/ignored/IgnoredUnits.h"

#include "store/DataBase.h"
#include "store/IgnoreRules.h"
#include "ui/HeaderBar.h"
#include "ui/MessageBars.h"
#include "ui/Navigator.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

IgnoredUnits::IgnoredUnits(DataBase &store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_patterns(new QPlainTextEdit(this))
    , m_skipTransient(new QCheckBox(tr("Skip transient units (scopes, and what systemd-run starts)"), this)) {
    setObjectName(QStringLiteral("ignoredUnitsPage"));
    auto *hint = new QLabel(tr("Failed units found on a server that match one of these patterns are not shown. "
                               "One pattern a line: * is any text, ? one character, [abc] one of them. Services "
                               "you named are always shown."),
                            this);
    hint->setWordWrap(true);
    m_patterns->setObjectName(QStringLiteral("ignorePatternsEdit"));
    m_patterns->setAccessibleName(tr("Ignore patterns, one a line"));
    m_skipTransient->setObjectName(QStringLiteral("skipTransientCheckBox"));
    auto *defaults = new QPushButton(tr("Defaults"), this);
    defaults->setObjectName(QStringLiteral("ignoreDefaultsButton"));
    auto *saveButton = new QPushButton(tr("Save"), this);
    saveButton->setObjectName(QStringLiteral("saveIgnoreRulesButton"));
    connect(defaults, &QPushButton::clicked, this, [this] {
        const IgnoreRules shipped = IgnoreRules::defaults();
        showRules(shipped.patterns, shipped.skipTransient);
    });
    connect(saveButton, &QPushButton::clicked, this, &IgnoredUnits::save);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(defaults);
    buttons->addWidget(saveButton);
    auto *body = new QVBoxLayout;
    body->setContentsMargins(16, 8, 16, 16);
    body->addWidget(hint);
    body->addWidget(m_patterns, 1);
    body->addWidget(m_skipTransient);
    body->addLayout(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(HeaderBar::withBackAction(tr("Ignored units"), this));
    layout->addLayout(body, 1);

    const IgnoreRules rules = m_store.ignoreRules();
    showRules(rules.patterns, rules.skipTransient);
}

void IgnoredUnits::showRules(const QStringList &patterns, bool skipTransient) {
    m_patterns->setPlainText(patterns.join(u'\n'));
    m_skipTransient->setChecked(skipTransient);
}

void IgnoredUnits::save() {
    IgnoreRules rules;
    rules.skipTransient = m_skipTransient->isChecked();
    const QStringList lines = m_patterns->toPlainText().split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString pattern = lines.at(i).trimmed();
        if (pattern.isEmpty())
            continue;
        if (!IgnoreRules::isValidPattern(pattern)) {
            warning(tr("Line %1 is no pattern: a pattern has no spaces and at most 255 characters.").arg(i + 1), this);
            return;
        }
        rules.patterns.append(pattern);
    }
    m_store.setIgnoreRules(rules);
    notifcation(tr("Ignore rules saved; the next survey follows them."), this);
    if (auto *navigator = Navigator::of(this))
        navigator->pop();
}
