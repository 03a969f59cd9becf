#pragma once

#include "SshTestHost.h"
#include "store/DataBase.h"

#include <QString>
#include <QStringList>

// The store of the test process, over the temporary home's XDG config folder, made on first use.
DataBase &testStore();

// One server to store, with the names of its services, logging in as the SSH test host's user unless told.
struct TestServer {
    QString address;
    QString port;
    QStringList services;
    QString password = SshTestHost::kPassword;
    QString user = SshTestHost::kUser;
};

// Clears the test store, then stores these servers and their services, in this order.
void storeServers(const QList<TestServer> &servers);
