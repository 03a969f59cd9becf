#pragma once

#include "ui/FilledButton.h"

// A filled button whose text is an elidable part followed by a suffix that always shows (an address and
// why its server is offline), with the same promise as ElidedLabel. The whole text is its accessible
// name.
class ElidedButton : public FilledButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ElidedButton)

public:
    explicit ElidedButton(int padding, QWidget *parent = nullptr);

    void setTexts(const QString &elidable, const QString &suffix = {});
    QString fullText() const { return m_elidable + m_suffix; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void elide();

    QString m_elidable;
    QString m_suffix;
};
