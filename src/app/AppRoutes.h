#pragma once

#include "ui/Navigator.h"

class DataBase;
class FleetWatch;

// The application's named routes: "HomePage", "add remote server", "import servers" (reached from the
// add-server form) and "CreateServiceStopStarter", each over `store`; the home screens show what `fleet`
// watches.
QHash<QString, Navigator::RouteBuilder> appRoutes(DataBase &store, FleetWatch &fleet);
