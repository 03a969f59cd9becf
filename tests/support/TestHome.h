#pragma once

#include <QString>

namespace TestHome {

// Points HOME and the XDG folders at a fresh temporary folder for the rest of the process.
// Call before anything reads a standard path.
void prepare();
QString path();

} // namespace TestHome
