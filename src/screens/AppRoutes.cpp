#include "AppRoutes.h"

#include "Style.h"

#include <QLabel>

static QWidget *titledPage(const QString &title) {
    auto *page = new QLabel(title);
    page->setAlignment(Qt::AlignCenter);
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(Style::backGroundColor));
    page->setPalette(palette);
    return page;
}

QHash<QString, Navigator::RouteBuilder> appRoutes() {
    return {
        {QStringLiteral("HomePage"), [] { return titledPage(QStringLiteral("Velkora")); }},
        {QStringLiteral("CreateServiceStopStarter"),
         [] { return titledPage(QStringLiteral("Add service to server")); }},
        {QStringLiteral("add remote server"), [] { return titledPage(QStringLiteral("Server configuration")); }},
    };
}
