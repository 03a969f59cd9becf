#pragma once

#include <QColor>
#include <QIcon>

// Glyphs of the Material icon font, which is built into the application.
namespace MaterialIcon {

enum Glyph : char16_t {
    ArrowBack = 0xe5c4,
    Close = 0xe5cd,
    Computer = 0xe30a,
    DeleteForever = 0xe92b,
    FileDownload = 0xe2c4,
    History = 0xe889,
    Home = 0xe88a,
    Menu = 0xe5d2,
    NotificationsActive = 0xe7f7,
    NotificationsOff = 0xe7f6,
    Refresh = 0xe5d5,
    Settings = 0xe8b8,
    Visibility = 0xe8f4,
    VisibilityOff = 0xe8f5,
};

// The icon font at `pixelSize`; loads it from the resources on first use.
QFont font(int pixelSize);
// A glyph as an icon, for places that take a QIcon.
QIcon icon(Glyph glyph, QColor color, int pixelSize);

} // namespace MaterialIcon
