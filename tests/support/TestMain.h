#pragma once

#include "TestHome.h"

#include <QTest>

// QTEST_MAIN with a fresh temporary home prepared before the application object exists.
#define VELKORA_TEST_MAIN(TestClass, ApplicationClass)                                                                 \
    int main(int argc, char **argv) {                                                                                  \
        TestHome::prepare();                                                                                           \
        ApplicationClass app(argc, argv);                                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestClass test;                                                                                                \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
