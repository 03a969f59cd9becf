#pragma once

#include <QtGlobal>

// How the list's two levels live in a model index's internal id, in the model and its filter alike: a
// server row's id is 0, a service row's is its server's row plus one.
constexpr quintptr kServerRow = 0;
