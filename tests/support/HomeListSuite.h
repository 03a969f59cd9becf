#pragma once

#include "AppUnderTest.h"
#include "SshTestHost.h"
#include "screens/home/ServiceListTitle.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

// What the suites of the home list share: the SSH test host (started by the suite's initTestCase on
// loopbackAddresses), and the application, opened anew by a case and closed by the suite's cleanup.
class HomeListSuite : public QObject {
protected:
    std::unique_ptr<SshTestHost> m_host;
    std::unique_ptr<AppUnderTest> m_app;

    QString port() const { return QString::number(m_host->port()); }
    // Opens the application and waits for the home screen's survey.
    ServiceListTitle *openList() {
        m_app = std::make_unique<AppUnderTest>();
        return m_app->surveyedHomeList();
    }
    // 127.0.0.1 to 127.0.0.count: servers of their own on the one test host.
    static QStringList loopbackAddresses(int count) {
        QStringList addresses;
        for (int i = 1; i <= count; ++i)
            addresses.append(QStringLiteral("127.0.0.%1").arg(i));
        return addresses;
    }
    // Whether a colour shown is within a few steps of `expected` in each channel.
    static bool near(const QColor &shown, QRgb expected) {
        const QColor wanted = QColor::fromRgb(expected);
        return qAbs(shown.red() - wanted.red()) < 8 && qAbs(shown.green() - wanted.green()) < 8 &&
               qAbs(shown.blue() - wanted.blue()) < 8;
    }
};
