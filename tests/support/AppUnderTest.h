#pragma once

#include "TestStore.h"
#include "app/AppRoutes.h"
#include "app/MyApp.h"
#include "fleet/FleetWatch.h"
#include "fleet/ServiceListModel.h"
#include "remote/ServiceWatch.h"
#include "screens/home/HomePage.h"
#include "screens/home/ServiceListTitle.h"
#include "ui/Messenger.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QTest>
#include <chrono>
#include <memory>

// The whole application window with its real routes, shown offscreen, recording every message bar.
class AppUnderTest {
public:
    AppUnderTest()
        : m_app(std::make_unique<MyApp>(testStore())) {
        QObject::connect(m_app->messenger(), &Messenger::messageQueued,
                         [this](const QString &text) { m_messages.append(text); });
        m_app->show();
        if (!QTest::qWaitForWindowExposed(m_app.get()))
            qWarning("the application window was not exposed");
    }

    MyApp *window() const { return m_app.get(); }
    Navigator *navigator() const { return m_app->navigator(); }
    template <typename Screen> Screen *top() const { return qobject_cast<Screen *>(navigator()->top()); }
    const QStringList &messages() const { return m_messages; }
    QString lastMessage() const { return m_messages.isEmpty() ? QString() : m_messages.last(); }
    void clearMessages() { m_messages.clear(); }

    // The home screen's list once the survey it starts on opening has ended, or after `bound` with a
    // warning (the test's own checks then say what is missing). Its model, and the filter in front of it,
    // are checked by model testers from then on: every change they make must keep the item model's rules.
    ServiceListTitle *surveyedHomeList(std::chrono::milliseconds bound = std::chrono::seconds(30)) const {
        ServiceListTitle *list = top<HomePage>()->serviceList();
        testModel(list->model());
        testModel(list->shownModel());
        if (!QTest::qWaitFor([list] { return !list->model()->isSurveying(); }, int(bound.count())))
            qWarning("the survey did not finish");
        return list;
    }

    // Whether the watch follows these many servers, each connected and its watcher reporting.
    bool watchesConnected(qsizetype servers) const {
        const ServiceWatch &watch = m_app->fleetWatch()->watch();
        const QStringList watched = watch.watchedServers();
        return watched.size() == servers &&
               std::all_of(watched.cbegin(), watched.cend(),
                           [&watch](const QString &server) { return watch.isConnected(server); });
    }

    static void testModel(QAbstractItemModel *model) {
        if (model->findChild<QAbstractItemModelTester *>())
            return;
        new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::QtTest, model);
    }

    // A press held for longer than a long press takes.
    static void longPress(QWidget *widget, QPoint at = {}) {
        if (at.isNull())
            at = widget->rect().center();
        QTest::mousePress(widget, Qt::LeftButton, {}, at);
        QTest::qWait(600);
        QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
    }
    static void click(QWidget *parent, const char *objectName) {
        auto *button = parent->findChild<QAbstractButton *>(QLatin1String(objectName));
        QVERIFY2(button, objectName);
        QVERIFY2(button->isVisible(), objectName);
        QTest::mouseClick(button, Qt::LeftButton);
    }

private:
    std::unique_ptr<MyApp> m_app;
    QStringList m_messages;
};
