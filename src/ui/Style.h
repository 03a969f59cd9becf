#pragma once

#include <QRgb>
#include <QString>

class QScrollArea;
class QWidget;

// The application's chrome: its colours (ARGB) and every style sheet it sets, so that a screen names a
// look instead of writing one. The service states' colours are PayloadCollection's.
namespace Style {

inline constexpr QRgb textColorWhite = 0xFFFFFFFF;
inline constexpr QRgb textColorBlack = 0xFF000000;
inline constexpr QRgb backGroundColorAppBar = 0xFF063866;
inline constexpr QRgb buttonColor = 0xFFB8B4AD;
inline constexpr QRgb backGroundColor = 0xE8148AC0;
inline constexpr QRgb lightButtonBackgroundColor = 0xFF2965AA;

// Titles of dialogs that warn, and the wipe dialog's hint.
inline constexpr QRgb alarmTextColor = 0xFFF44336;
// The forms' caution line, a dark brown.
inline constexpr QRgb cautionTextColor = 0xFF4E2F28;
// The message bars: red for refusals and errors, turquoise for successes.
inline constexpr QRgb warningBarColor = 0xFFE53935;
inline constexpr QRgb notificationBarColor = 0xFF35E5D6;
// A dialog's card, and the dimmed layer around it.
inline constexpr QRgb dialogCardColor = 0xFFFFFFFF;
inline constexpr QRgb dialogBackdropColor = 0x8A000000;
// The forms' home button under the mouse.
inline constexpr QRgb homeHoverColor = 0xFF2196F3;
// The home screen's watch button while the watch is on.
inline constexpr QRgb watchOnColor = 0xFF1565C0;
// The password field's eye.
inline constexpr QRgb passwordEyeColor = 0xFF424242;
// The wipe dialog's field, a faint red: what is typed there removes everything.
inline constexpr QRgb confirmationFieldColor = 0x50B64848;
// The panel under a server's service tiles.
inline constexpr QRgb panelColor = 0xFFE3F2FD;
// A checked chip, and the ring round a chip that has the focus.
inline constexpr QRgb chipCheckedColor = 0xFF0D47A1;
inline constexpr QRgb chipBorderColor = 0x40000000;
// A service tile chosen for an action on many services, and the mark along its leading edge.
inline constexpr QRgb selectedTileColor = 0xFF90CAF9;
inline constexpr QRgb selectionMarkColor = 0xFF0D47A1;
// A tile's boot mark, and the same mark where the service is not in the state its boot state says.
inline constexpr QRgb bootMarkColor = 0xFF455A64;
inline constexpr QRgb bootDriftColor = 0xFFE65100;
// The grey layer over the tiles of a server that could not be reached.
inline constexpr QRgb offlineLayerColor = 0x809E9E9E;
// The home screen's menu: its ring while open, and the shadow under its button.
inline constexpr QRgb menuOpenColor = 0x99B8B4AD;
inline constexpr QRgb menuShadowColor = 0x3C000000;
// The shadow under the forms' big buttons.
inline constexpr QRgb bigButtonShadowColor = 0x6E000000;
// The halo of an icon button that has the focus, and of one held down.
inline constexpr QRgb iconFocusHaloColor = 0x19000000;
inline constexpr QRgb iconPressedHaloColor = 0x32000000;
// The home screen's list scroll bar.
inline constexpr QRgb scrollBarTrackColor = 0x28000000;
inline constexpr QRgb scrollBarHandleColor = 0x82000000;

// Palettes, where a plain colour is all a widget needs; translucent fills blend over what is beneath.
void fillBackground(QWidget *widget, QRgb color);
void colorText(QWidget *widget, QRgb color);

// A scroll area and the page it scrolls show what lies beneath them; call it after each setWidget().
void seeThrough(QScrollArea *area);
// The same as a style sheet, which reaches every widget in the area: for a short form only.
QString transparentScrollAreaSheet();
// A thin dark vertical scroll bar with a rounded handle and no arrows.
QString scrollBarSheet();
// The white card with rounded corners a dialog sits on; `objectName` is the card's.
QString dialogCardSheet(const QString &objectName);
// A message bar's action: a borderless button in white.
QString messageBarActionSheet();
// A dialog's title: bold, 18 px.
QString dialogTitleSheet();
// A dialog's title when the dialog warns: the same, in red.
QString alarmTitleSheet();
// A label in bold, the names in a list of facts.
QString boldLabelSheet();
// A password field that hides each character behind a bullet.
QString passwordFieldSheet();
// The faint red field into which the confirmation word is typed.
QString confirmationFieldSheet();
// A FilledButton's colours: `background`, `pressed` while it is held down, and `text`.
void colorFilledButton(QWidget *button, QRgb background, QRgb pressed, QRgb text);
// The home screen's column heads: filled buttons that go lighter when pressed.
void colorColumnHead(QWidget *button);
// Round white buttons that stay dark blue while checked: the home screen's figures and filters.
QString chipSheet();
// A service tile's action button in the colour of its state: darker when pressed, white type (black
// where the colour is transparent).
void colorServiceButton(QWidget *button, QRgb background);
// A server's header in the colour of its state, which does not change when pressed.
void colorServerHeader(QWidget *button, QRgb background);

} // namespace Style
