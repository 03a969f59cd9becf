// Starts an SSH test host, prints its port and then the pids of its processes on one line each, and
// waits to be killed; the host's test kills it with SIGKILL, which leaves no destructor to stop the host.
#include "SshTestHost.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QThread>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    SshTestHost host;
    if (const QString error = host.start(); !error.isEmpty()) {
        out << "error: " << error << Qt::endl;
        return 1;
    }
    QStringList pids;
    const QList<int> processes = host.processes();
    for (const int pid : processes)
        pids.append(QString::number(pid));
    out << host.port() << Qt::endl << pids.join(QLatin1Char(' ')) << Qt::endl;
    // Bounded, should the test never kill it: two minutes.
    for (int second = 0; second < 120; ++second)
        QThread::sleep(1);
    return 0;
}
