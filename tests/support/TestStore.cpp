#include "TestStore.h"

DataBase &testStore() {
    static DataBase store(DataBase::defaultDirectory());
    return store;
}

QString stateOf(const ServerStatus &server) {
    return server.state == ServerState::Offline ? QStringLiteral("offline") : QStringLiteral("online");
}

QString stateOf(const ServiceStatus &service) {
    return ServiceStates::word(service.state);
}
