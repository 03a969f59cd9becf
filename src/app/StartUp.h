#pragma once

#include <QCoroTask>
#include <memory>

class DataBase;
class MyApp;

namespace StartUp {

// Opens the store and shows the window over it. Nobody awaits the start-up, so a failure of any kind
// is told here, in a message box in the window's place; the window is then not made.
// The store and the window are the caller's: both outlive the event loop.
QCoro::Task<> run(DataBase &store, std::unique_ptr<MyApp> &window);

} // namespace StartUp
