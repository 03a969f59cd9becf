#pragma once

#include "store/DataBase.h"
#include "store/PreferencesStore.h"

// The preferences under a store, for tests that read or plant the stored texts themselves.
struct DataBaseTestAccess {
    static PreferencesStore &prefs(DataBase &store) { return *store.m_prefs; }
};
