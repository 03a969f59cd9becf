/*
 * Turns ARGB colours into looks in two ways: style sheet strings that the caller sets, and palette
 * changes made directly on a widget. The palette functions start from the widget's present
 * palette, so the roles they do not name keep their colours.
 */
#include "ui/Style.h"

#include <QColor>
#include <QPalette>
#include <QScrollArea>
#include <QWidget>

namespace Style {

namespace {

// How a style sheet names a colour: #AARRGGBB, so a colour's transparency survives.
QString css(QRgb color) {
    // 0x28000000 becomes "#28000000"; the default name format would give "#000000" and lose the
    // transparency.
    return QColor::fromRgba(color).name(QColor::HexArgb);
}

void setColor(QWidget *widget, QPalette::ColorRole role, QRgb color) {
    QPalette palette = widget->palette();
    palette.setColor(role, QColor::fromRgba(color));
    widget->setPalette(palette);
}

} // namespace

void fillBackground(QWidget *widget, QRgb color) {
    // A child widget does not paint its Window colour unless this is on, so the palette alone
    // would show nothing.
    widget->setAutoFillBackground(true);
    setColor(widget, QPalette::Window, color);
}

void colorText(QWidget *widget, QRgb color) {
    setColor(widget, QPalette::WindowText, color);
}

void seeThrough(QScrollArea *area) {
    // Viewport and page paint their backgrounds separately, so both are switched off.
    // QScrollArea::setWidget() turns the page's filling on again, hence the order of calls.
    area->viewport()->setAutoFillBackground(false);
    if (QWidget *page = area->widget())
        page->setAutoFillBackground(false);
}

QString transparentScrollAreaSheet() {
    return QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
}

QString scrollBarSheet() {
    return QStringLiteral("QScrollBar:vertical { width: 10px; background: %1; margin: 0; }"
                          "QScrollBar::handle:vertical { background: %2; min-height: 24px; border-radius: 5px; }"
                          "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }")
        .arg(css(scrollBarTrackColor), css(scrollBarHandleColor));
}

QString dialogCardSheet(const QString &objectName) {
    // Selecting by object name keeps the white background and the round corners off the card's
    // children; the name must equal the card's objectName.
    return QStringLiteral("#%1 { background: %2; border-radius: 8px; }").arg(objectName, css(dialogCardColor));
}

QString messageBarActionSheet() {
    return QStringLiteral("color: %1; border: none;").arg(css(textColorWhite));
}

QString dialogTitleSheet() {
    return QStringLiteral("font-weight: bold; font-size: 18px;");
}

QString alarmTitleSheet() {
    // Both parts are bare declarations without a selector, so they can be joined; the "; " after
    // the colour separates them.
    return QStringLiteral("color: %1; ").arg(css(alarmTextColor)) + dialogTitleSheet();
}

QString boldLabelSheet() {
    return QStringLiteral("font-weight: bold;");
}

QString passwordFieldSheet() {
    return QStringLiteral("QLineEdit { lineedit-password-character: 8226; }"); // "•"
}

QString confirmationFieldSheet() {
    return QStringLiteral("QLineEdit { background: %1; }").arg(css(confirmationFieldColor));
}

QString chipSheet() {
    // A checked chip is filled with %4, where a focus ring of the same colour would vanish, so its
    // ring takes the black of %2.
    return QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 11px; "
                          "padding: 3px 7px; font-size: 12px; }"
                          "QPushButton:checked { background: %4; color: %1; border-color: %4; }"
                          "QPushButton:focus { border: 2px solid %4; }"
                          "QPushButton:checked:focus { border: 2px solid %2; }"
                          "QPushButton:disabled { color: %3; }")
        .arg(css(textColorWhite), css(textColorBlack), css(chipBorderColor), css(chipCheckedColor));
}

void colorFilledButton(QWidget *button, QRgb background, QRgb pressed, QRgb text) {
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, QColor::fromRgba(background));
    palette.setColor(QPalette::Dark, QColor::fromRgba(pressed));
    palette.setColor(QPalette::ButtonText, QColor::fromRgba(text));
    button->setPalette(palette);
}

void colorColumnHead(QWidget *button) {
    // lighter(130) multiplies the HSV value by 1.3: the blue channel rises from 170 to about 221.
    colorFilledButton(button, lightButtonBackgroundColor,
                      QColor::fromRgba(lightButtonBackgroundColor).lighter(130).rgba(), textColorWhite);
}

void colorServiceButton(QWidget *button, QRgb background) {
    const QColor color = QColor::fromRgba(background);
    // darker() keeps the alpha and rgba() passes it on, so a transparent button stays transparent
    // while pressed; rgb() would make it opaque.
    colorFilledButton(button, background, color.darker(120).rgba(),
                      color.alpha() == 0 ? textColorBlack : textColorWhite);
}

void colorServerHeader(QWidget *button, QRgb background) {
    colorFilledButton(button, background, background, textColorWhite);
}

} // namespace Style
