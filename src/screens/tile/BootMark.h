#pragma once

#include "fleet/BootDrift.h"
#include "store/ServerStatus.h"

#include <QWidget>

// The small mark beside a tile's state that says how the service boots: a dot when the server starts
// it, a ring when it does not, a struck ring when it is masked, a diamond when another unit starts it, a
// cross for a unit file systemd cannot read; drawn in the drift colour where the service's state and
// its boot state disagree. Its tooltip and accessible name say it in words. Hidden while the boot state
// is not known.
class BootMark : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BootMark)

public:
    static constexpr int kSize = 10;

    explicit BootMark(QWidget *parent = nullptr);

    void setService(const ServiceStatus &service);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    BootStart m_start = BootStart::DoesNotStart;
    BootDrift m_drift = BootDrift::None;
};
