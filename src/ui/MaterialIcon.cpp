/*
 * Provides the icon font and draws its glyphs into square, transparent pixmaps whose side is the
 * font's pixel size.
 */
#include "ui/MaterialIcon.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPixmap>

namespace MaterialIcon {

QFont font(int pixelSize) {
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        // If the resource cannot be loaded, the list is empty and a font installed under this name
        // is asked for instead.
        return families.isEmpty() ? QStringLiteral("Material Icons") : families.first();
    }();
    QFont iconFont(family);
    iconFont.setPixelSize(pixelSize);
    // Stops Qt from taking a glyph the icon font lacks from some other font.
    iconFont.setStyleStrategy(QFont::NoFontMerging);
    return iconFont;
}

QIcon icon(Glyph glyph, QColor color, int pixelSize) {
    QPixmap pixmap(pixelSize, pixelSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setFont(font(pixelSize));
    painter.setPen(color);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QString(QChar(glyph)));
    return QIcon(pixmap);
}

} // namespace MaterialIcon
