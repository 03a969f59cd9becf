#include "app/AppRoutes.h"

#include "screens/AddRemoteServer.h"
#include "screens/CircularMenu.h"
#include "screens/CreateServiceStopStarter.h"
#include "screens/HomePage.h"

QHash<QString, Navigator::RouteBuilder> appRoutes() {
    return {
        // Every home screen gets a menu key of its own.
        {QStringLiteral("HomePage"), [] { return new HomePage(std::make_shared<MenuKey>()); }},
        {QStringLiteral("CreateServiceStopStarter"), [] { return new CreateServiceStopStarter; }},
        {QStringLiteral("add remote server"), [] { return new AddRemoteServer; }},
    };
}
