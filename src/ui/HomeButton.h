#pragma once

#include "ui/IconButton.h"

// The forms' floating home button: a large home icon at the bottom-right corner of `parent` that turns
// blue under the mouse.
class HomeButton : public IconButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HomeButton)

public:
    explicit HomeButton(QWidget *parent);
};
