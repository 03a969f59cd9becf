/*
 * Words a place in a file, and a problem at that place, for display.
 */
#include "inventory/FoundHost.h"

#include "store/VelkoraError.h"

QString SourceLine::text() const {
    return line > 0 ? Texts::tr("%1 line %2").arg(file).arg(line) : file;
}

QString ReadProblem::text() const {
    return Texts::tr("%1: %2").arg(source.text(), message);
}
