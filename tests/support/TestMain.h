#pragma once

#include "TestHome.h"

#include <QByteArray>
#include <QList>
#include <QMetaMethod>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <QThreadPool>

namespace TestMain {

// The command line the suite runs with: as given, and where VELKORA_SUITE_PART is "k/n" (a suite that
// CTest runs in n parts side by side, tests/CMakeLists.txt), with the names of its test functions k,
// k + n, k + 2n, ... in the order the class declares them, which Qt Test then runs alone.
inline QStringList arguments(const QObject &test, int argc, char **argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const QList<QByteArray> part = qgetenv("VELKORA_SUITE_PART").split('/');
    const int index = part.value(0).toInt();
    const int parts = part.value(1).toInt();
    if (parts < 1 || index < 1 || index > parts)
        return arguments;
    const QList<QByteArray> fixtures{"initTestCase", "initTestCase_data", "cleanupTestCase", "init", "cleanup"};
    const QMetaObject *meta = test.metaObject();
    int function = 0;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        // What Qt Test runs as a test function: a private slot of no parameters that returns nothing, and not
        // a data function or a fixture.
        if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private ||
            method.parameterCount() != 0 || method.returnType() != QMetaType::Void || method.name().endsWith("_data") ||
            fixtures.contains(method.name()))
            continue;
        if (function++ % parts == index - 1)
            arguments.append(QString::fromLatin1(method.name()));
    }
    return arguments;
}

} // namespace TestMain

// QTEST_MAIN with a fresh temporary home prepared before the application object exists, and the pooled
// threads ended before the process exits.
#define VELKORA_TEST_MAIN(TestClass, ApplicationClass)                                                                 \
    int main(int argc, char **argv) {                                                                                  \
        TestHome::prepare();                                                                                           \
        ApplicationClass app(argc, argv);                                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestClass test;                                                                                                \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        const int status = QTest::qExec(&test, TestMain::arguments(test, argc, argv));                                 \
        /* The pooled threads end before libcrypto's clean-up at exit, as in the application's main. */                \
        QThreadPool::globalInstance()->waitForDone();                                                                  \
        return status;                                                                                                 \
    }
