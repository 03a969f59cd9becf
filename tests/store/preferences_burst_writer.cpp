// Writes a long burst of self-checking states to the preferences in the folder given as argument,
// announcing each one on standard output; the crash test kills it at a random moment.
#include "store/PreferencesStore.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    PreferencesStore prefs(QString::fromLocal8Bit(argv[1]));
    prefs.open();
    QTextStream out(stdout);
    for (int generation = 1; generation <= 100000; ++generation) {
        // A large value makes each write take long enough for the kill to land inside one.
        const QString number = QString::number(generation);
        prefs.setStringList("appServersList", QStringList(2000, number));
        prefs.setString("serversData", number);
        out << generation << Qt::endl;
    }
    prefs.waitForWrites();
    return 0;
}
