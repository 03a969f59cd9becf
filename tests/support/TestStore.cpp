/*
 * Gives a test process one shared database and refills it, waiting for each write to finish before
 * starting the next.
 */
#include "TestStore.h"

#include "AwaitTask.h"

DataBase &testStore() {
    // The folder is asked for only on the first call, so the temporary home must be in place
    // before it.
    static DataBase store(DataBase::defaultDirectory());
    return store;
}

void storeServers(const QList<TestServer> &servers) {
    DataBase &db = testStore();
    awaitTask(db.clearDatabase());
    for (const TestServer &server : servers) {
        awaitTask(db.updateServerList(server.address, server.port, server.user, server.password));
        for (const QString &service : server.services)
            awaitTask(db.updateServiceList({server.address}, service));
    }
}
