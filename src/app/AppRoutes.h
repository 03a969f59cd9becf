#pragma once

#include "ui/Navigator.h"

class DataBase;

// The application's named routes: "HomePage", "add remote server", "import servers" (reached from the
// add-server form) and "CreateServiceStopStarter", each over `store`.
QHash<QString, Navigator::RouteBuilder> appRoutes(DataBase &store);
