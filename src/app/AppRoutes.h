#pragma once

#include "ui/Navigator.h"

// The application's named routes: "HomePage", "add remote server" and "CreateServiceStopStarter".
QHash<QString, Navigator::RouteBuilder> appRoutes();
