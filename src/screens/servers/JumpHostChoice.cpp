#include "screens/servers/JumpHostChoice.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

JumpHostChoice::JumpHostChoice(QWidget *parent)
    : QWidget(parent)
    , m_choice(new QComboBox(this)) {
    auto *caption = new QLabel(tr("Through"), this);
    caption->setObjectName(QStringLiteral("jumpHostLabel"));
    caption->setAlignment(Qt::AlignCenter);
    caption->setBuddy(m_choice);
    m_choice->setObjectName(QStringLiteral("jumpHostCombo"));
    m_choice->setAccessibleName(tr("Through"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(caption);
    layout->addWidget(m_choice);
    offer({});
}

void JumpHostChoice::offer(const QStringList &addresses) {
    const QString chosen = jumpHost();
    m_choice->clear();
    m_choice->addItem(tr("Direct"), QString());
    for (const QString &address : addresses)
        m_choice->addItem(address, address);
    m_choice->setCurrentIndex(std::max(0, m_choice->findData(chosen)));
}

QString JumpHostChoice::jumpHost() const {
    return m_choice->currentData().toString();
}

void JumpHostChoice::choose(const QString &address) {
    m_choice->setCurrentIndex(address.isEmpty() ? 0 : std::max(0, m_choice->findData(address)));
}

void JumpHostChoice::clear() {
    m_choice->setCurrentIndex(0);
}
