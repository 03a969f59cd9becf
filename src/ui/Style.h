#pragma once

#include <QRgb>

// The application's chrome colours (ARGB).
struct Style {
    static constexpr QRgb textColorWhite = 0xFFFFFFFF;
    static constexpr QRgb backGroundColorAppBar = 0xFF063866;
    static constexpr QRgb buttonColor = 0xFFB8B4AD;
    static constexpr QRgb backGroundColor = 0xE8148AC0;
    static constexpr QRgb lightButtonBackgroundColor = 0xFF2965AA;
};
