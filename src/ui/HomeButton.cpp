/*
 * Configures an icon button as the home button, fixed at 66 by 66 (glyph 50 plus 16), and leaves
 * its placement to BottomRightAnchor.
 */
#include "ui/HomeButton.h"

#include "ui/BottomRightAnchor.h"
#include "ui/Style.h"

HomeButton::HomeButton(QWidget *parent)
    : IconButton(MaterialIcon::Home, 50, tr("Home"), parent) {
    setObjectName(QStringLiteral("homeButton"));
    setHoverColor(QColor::fromRgba(Style::homeHoverColor));
    setFixedSize(sizeHint());
    BottomRightAnchor::attach(this, 16);
}
