#include "AppRoutes.h"

#include "AddRemoteServer.h"
#include "CircularMenu.h"
#include "CreateServiceStopStarter.h"
#include "HomePage.h"

QHash<QString, Navigator::RouteBuilder> appRoutes() {
    return {
        // Every home screen gets a menu key of its own.
        {QStringLiteral("HomePage"), [] { return new HomePage(std::make_shared<MenuKey>()); }},
        {QStringLiteral("CreateServiceStopStarter"), [] { return new CreateServiceStopStarter; }},
        {QStringLiteral("add remote server"), [] { return new AddRemoteServer; }},
    };
}
