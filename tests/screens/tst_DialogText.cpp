#include "AppUnderTest.h"
#include "AwaitTask.h"
#include "TestMain.h"
#include "TestStore.h"
#include "screens/prompts/DeletionDialog.h"
#include "screens/prompts/HostKeyReview.h"
#include "screens/prompts/PassphraseDialog.h"
#include "screens/prompts/WipeDialog.h"
#include "store/DataBase.h"
#include "ui/DialogRoute.h"
#include "ui/Navigator.h"
#include "ui/ServerErrorDialog.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

namespace {

const QString kFingerprint = QStringLiteral("SHA256:q3Vx9yJb1nZTtL0yq8l2m7mH3p9vC1aQk5F0bWzX6uE");
const QString kKeyFile = QStringLiteral("/home/operator/.ssh/keys-of-the-production-fleet/id_ed25519");

// A message of about `lines` lines in a card; none: an address.
QString longMessage(int lines) {
    if (lines == 0)
        return QStringLiteral("127.0.0.1");
    QStringList sentences;
    for (int line = 0; line < lines; ++line)
        sentences.append(
            QStringLiteral("The passphrase for the key file %1 (%2) is wrong.").arg(kKeyFile, kFingerprint));
    return sentences.join(u' ');
}

// The dialog under test over the home screen, its text that long.
QWidget *openDialog(Navigator *navigator, const QString &kind, const QString &text) {
    QWidget *content = nullptr;
    if (kind == QLatin1String("error"))
        content = new ServerErrorDialog(QStringLiteral("Host key changed"), text, {});
    else if (kind == QLatin1String("passphrase"))
        content = new PassphraseDialog(PassphraseRequest{text, QStringLiteral("ssh-ed25519"), kFingerprint, true, {}},
                                       [](auto) {});
    else if (kind == QLatin1String("deletion"))
        content = new DeletionDialog(testStore(), QStringLiteral("Delete the server?"), DeletionDialog::kDeleteServer,
                                     {QStringLiteral("127.0.0.1"), text});
    else if (kind == QLatin1String("wipe"))
        content = new WipeDialog(navigator->top(), testStore());
    else if (kind == QLatin1String("host key review"))
        content = new HostKeyReview(HostKeyChange{text,
                                                  22,
                                                  QStringLiteral("ssh-ed25519"),
                                                  kFingerprint,
                                                  {},
                                                  QStringLiteral("ssh-rsa"),
                                                  kFingerprint,
                                                  kKeyFile},
                                    [](const QString &) {});
    return navigator->pushDialog(kind, content);
}

} // namespace

// Every dialog's text wraps within its card, the card grows to hold it, and a card taller than the window
// scrolls: at the smallest window and a large one, no label shows less than its whole text.
class TestDialogText : public QObject {
    Q_OBJECT

    std::unique_ptr<AppUnderTest> m_app;

private slots:
    void initTestCase() {
        awaitTask(testStore().init());
        awaitTask(testStore().clearDatabase());
        m_app = std::make_unique<AppUnderTest>();
        m_app->surveyedHomeList();
    }
    void cleanupTestCase() { m_app.reset(); }

    void dialogLabels_showTheirWholeText_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("lines");
        const QSize smallest = MyApp::minimumWindowSize;
        const QSize large = MyApp::maximumWindowSize;
        for (const char *dialog : {"error", "passphrase", "deletion"}) {
            for (const int lines : {1, 3, 40}) {
                QTest::addRow("%s, %d lines, smallest window", dialog, lines) << dialog << smallest << lines;
                QTest::addRow("%s, %d lines, large window", dialog, lines) << dialog << large << lines;
            }
        }
        // Its long text is its own warning; the address is one word, which does not break.
        QTest::addRow("host key review, smallest window") << "host key review" << smallest << 0;
        QTest::addRow("host key review, large window") << "host key review" << large << 0;
        // Its text is its own.
        QTest::addRow("wipe, smallest window") << "wipe" << smallest << -1;
        QTest::addRow("wipe, large window") << "wipe" << large << -1;
    }
    void dialogLabels_showTheirWholeText() {
        QFETCH(QString, dialog);
        QFETCH(QSize, window);
        QFETCH(int, lines);
        m_app->window()->resize(window);
        QTRY_COMPARE(m_app->window()->size(), window);
        const QPointer<QWidget> route = openDialog(m_app->navigator(), dialog, longMessage(lines));
        auto *card = route->findChild<QWidget *>(QStringLiteral("dialogCard"));
        QVERIFY(card);
        QTRY_VERIFY(card->isVisible());
        QCoreApplication::processEvents();

        const QList<QLabel *> labels = card->findChildren<QLabel *>();
        QVERIFY(!labels.isEmpty());
        bool longTextShown = false;
        for (const QLabel *label : labels) {
            if (!label->isVisibleTo(card))
                continue;
            const QString what = label->objectName() + QStringLiteral(": ") + label->text().left(60);
            // Nothing between the label and the card cuts it (a scroll area of its own, a fixed height).
            for (const QWidget *holder = label->parentWidget(); holder != card->parentWidget();
                 holder = holder->parentWidget()) {
                const QRect shown(label->mapTo(holder, QPoint(0, 0)), label->size());
                QVERIFY2(holder->rect().contains(shown),
                         qPrintable(what + QStringLiteral(" is cut by ") + holder->metaObject()->className()));
            }
            if (label->wordWrap())
                QVERIFY2(label->heightForWidth(label->width()) <= label->height(),
                         qPrintable(what + QStringLiteral(" needs %1 px, shows %2")
                                               .arg(label->heightForWidth(label->width()))
                                               .arg(label->height())));
            else
                QVERIFY2(label->sizeHint().width() <= label->width(), qPrintable(what));
            // Whole, not elided: the label holds the text as given.
            longTextShown = longTextShown || label->text().contains(longMessage(lines));
        }
        QVERIFY2(longTextShown || lines < 0, "no label shows the whole text");
        // The whole card can be brought into view.
        QVERIFY2(card->width() <= route->width(), "the card is wider than the window");
        if (card->height() > route->height()) {
            auto *scroll = route->findChild<QScrollArea *>();
            QVERIFY2(scroll && scroll->widget()->isAncestorOf(card), "a card taller than the window does not scroll");
            QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
            QVERIFY(card->geometry().bottom() < scroll->widget()->height());
        }
        DialogRoute::closeFor(card);
        QTRY_VERIFY(!route);
    }
};

VELKORA_TEST_MAIN(TestDialogText, QApplication)
#include "tst_DialogText.moc"
