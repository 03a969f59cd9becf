#include "ui/MuteMark.h"

#include "ui/MaterialIcon.h"

MuteMark::MuteMark(QWidget *parent)
    : QLabel(parent) {
    setObjectName(QStringLiteral("muteMark"));
    setFont(MaterialIcon::font(kSize));
    setText(QString(QChar(MaterialIcon::NotificationsOff)));
    setAlignment(Qt::AlignCenter);
    setFixedSize(kSize + 4, kSize + 4);
    // It keeps the mouse for its tooltip; a label passes presses on to its parent.
    hide();
}

void MuteMark::setNote(const QString &note) {
    setToolTip(note);
    setAccessibleName(note);
    setVisible(!note.isEmpty());
    raise();
}

void MuteMark::place(int trailingGap) {
    if (const QWidget *holder = parentWidget())
        move(holder->width() - trailingGap - width(), (holder->height() - height()) / 2);
}
