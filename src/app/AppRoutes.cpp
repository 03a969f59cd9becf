#include "app/AppRoutes.h"

#include "screens/home/CircularMenu.h"
#include "screens/home/HomePage.h"
#include "screens/ignored/IgnoredUnits.h"
#include "screens/import/ImportServers.h"
#include "screens/servers/AddRemoteServer.h"
#include "screens/servers/CreateServiceStopStarter.h"

QHash<QString, Navigator::RouteBuilder> appRoutes(DataBase &store, FleetWatch &fleet) {
    return {
        // Every home screen gets a menu key of its own.
        {QStringLiteral("HomePage"),
         [&store, &fleet] { return new HomePage(store, fleet, std::make_shared<MenuKey>()); }},
        {QStringLiteral("CreateServiceStopStarter"), [&store] { return new CreateServiceStopStarter(store); }},
        {QStringLiteral("add remote server"), [&store] { return new AddRemoteServer(store); }},
        {QStringLiteral("import servers"), [&store] { return new ImportServers(store); }},
        {QStringLiteral("ignored units"), [&store] { return new IgnoredUnits(store); }},
    };
}
