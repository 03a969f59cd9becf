#pragma once

#include "TestHome.h"

#include <QTest>
#include <QThreadPool>

// QTEST_MAIN with a fresh temporary home prepared before the application object exists, and the pooled
// threads ended before the process exits.
#define VELKORA_TEST_MAIN(TestClass, ApplicationClass)                                                                 \
    int main(int argc, char **argv) {                                                                                  \
        TestHome::prepare();                                                                                           \
        ApplicationClass app(argc, argv);                                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestClass test;                                                                                                \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        const int status = QTest::qExec(&test, argc, argv);                                                            \
        /* The pooled threads end before libcrypto's clean-up at exit, as in the application's main. */                \
        QThreadPool::globalInstance()->waitForDone();                                                                  \
        return status;                                                                                                 \
    }
