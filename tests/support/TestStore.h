#pragma once

#include "store/DataBase.h"
#include "store/ServerStatus.h"

#include <QString>

// The store of the test process, over the temporary home's XDG config folder, made on first use.
DataBase &testStore();

// The stored words, for comparing what a survey gave with what the file holds.
QString stateOf(const ServerStatus &server);
QString stateOf(const ServiceStatus &service);
