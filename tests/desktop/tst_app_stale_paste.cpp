// Another writer replaces the field's text at some moment after Qorvel copied it (a chat that clears
// its field, a form that fills itself in): whatever the moment, the correction of the old text never
// lands beside or over the new one. Driven through the whole application (a build whose provider
// fixes "teh" at once), on a machine loaded by stress-ng on every core.
#include "AppUnderTest.h"
#include "ClipboardProbe.h"
#include "SlowGtkEntry.h"
#include "TargetApp.h"

#include "platform/Accessibility.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace qorvel::test;

namespace {

// The time (ms) of the `n`th key named `name` in the target's report, from `from` on.
std::optional<double> keyTime(const QStringList &keys, const QString &name, int n, int from = 0)
{
    for (int i = from; i < keys.size(); ++i)
        if (keys.at(i).startsWith(name + QLatin1Char(' ')) && --n == 0)
            return keys.at(i).section(QLatin1Char(' '), 1).toDouble();
    return std::nullopt;
}

} // namespace

class AppStalePasteTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    AppUnderTest m_app{m_root.path(), QStringLiteral("Qorvel"), QStringLiteral(QORVEL_PRODUCTION_BUNDLE_ID)};
    QProcess m_load;
    QList<double> m_windows;
    int m_insideWindow = 0;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_app.start(QStringLiteral(QORVEL_FAKE_PROVIDER_APP_PATH)));
        // Every core busy for as long as the test runs.
        m_load.start(QStringLiteral("stress-ng"), {QStringLiteral("--cpu"), QStringLiteral("0"), QStringLiteral("--quiet"),
                                                   QStringLiteral("--timeout"), QStringLiteral("300s")});
        QVERIFY(m_load.waitForStarted());
    }

    void cleanupTestCase()
    {
        m_load.terminate();
        if (!m_load.waitForFinished(5000))
            m_load.kill();
        if (!m_windows.isEmpty())
            qInfo("from the target's answer to the verification Copy to its receiving the paste: "
                  "%.1f ms at most, %.1f ms median, over %lld corrections",
                  *std::max_element(m_windows.cbegin(), m_windows.cend()),
                  [list = m_windows]() mutable {
                      std::sort(list.begin(), list.end());
                      return list.at(list.size() / 2);
                  }(),
                  qint64(m_windows.size()));
        qInfo("writers that ran inside that window: %d", m_insideWindow);
        QVERIFY(m_app.stop());
    }

    void replacedTextIsNeverPastedOver_data()
    {
        QTest::addColumn<int>("delayMs");
        for (int delay : {0, 5, 10, 15, 20, 30, 40, 50, 60, 80, 100})
            QTest::newRow(qPrintable(QStringLiteral("%1 ms after the copy").arg(delay))) << delay;
    }
    void replacedTextIsNeverPastedOver()
    {
        QFETCH(int, delayMs);
        TargetApp target;
        QVERIFY(target.startWithLine(QStringLiteral("teh cat sat")));
        QVERIFY(target.command(QStringLiteral("replaceafter line %1 \"the dog ran\"").arg(delayMs).toUtf8()));

        const int ended = m_app.endedCorrections();
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("105")}));
        QVERIFY2(spinUntil([&] { return m_app.endedCorrections() > ended && target.replaced(); }, 30000),
                 qPrintable(target.history().join(QLatin1Char('\n'))));
        // Settled: the field's text has not changed for a second (a paste may still be on its way).
        QString settled = target.text(QStringLiteral("line"));
        QElapsedTimer since;
        since.start();
        QVERIFY(spinUntil(
            [&] {
                if (target.text(QStringLiteral("line")) != settled) {
                    settled = target.text(QStringLiteral("line"));
                    since.restart();
                }
                return since.elapsed() > 1000;
            },
            30000));
        const QString report = target.history().join(QLatin1Char('\n')) + QStringLiteral("\nkeys: ")
            + target.keys().join(QStringLiteral(", ")) + QStringLiteral("; replaced %1").arg(*target.replaced());

        // The window the X server leaves: from the target's answer to the verification Copy (its
        // second) to its receiving the paste. A writer inside it changes the field after the last
        // look Qorvel can take and before the paste; a writer anywhere else is never pasted over.
        const auto verified = keyTime(target.keys(), QStringLiteral("copy"), 2);
        const auto pasted = keyTime(target.keys(), QStringLiteral("paste"), 1);
        if (verified && pasted) {
            m_windows.append(*pasted - *verified);
            if (*target.replaced() > *verified && *target.replaced() < *pasted) {
                ++m_insideWindow;
                qInfo("the writer ran inside the window (%.2f ms after the verification copy): %s",
                      *target.replaced() - *verified, qPrintable(report));
                // The field cannot be kept from it then, but the outcome is told as it is: success
                // only when the field holds the correction alone.
                QVERIFY2(m_app.lastEnd() != QLatin1String("correction_succeeded") || settled == QLatin1String("the cat sat"),
                         qPrintable(report));
                return;
            }
        }
        QVERIFY2(settled == QLatin1String("the dog ran"), qPrintable(report));
    }

    // Another program writes to a GTK entry over the accessibility bus after the entry received the
    // verification Copy and before the paste (the entry answers that Copy, with the text it had,
    // only once the write is done): the field, read once more before the paste, no longer holds the
    // verified text; nothing is pasted over the other program's text, and it is not told as corrected.
    void accessibilityWriterBeforeThePaste()
    {
        SlowGtkEntry entry;
        QVERIFY(entry.start(QStringLiteral("teh cat sat"), 0, {0}, 2));
        // This test is the other program: it finds the entry on the accessibility bus.
        qorvel::Accessibility &accessibility = qorvel::Accessibility::system();
        // The entry tells accessibility of its focus a moment after it shows.
        std::optional<qorvel::AXElement> field;
        QVERIFY(spinUntil([&] {
            field = accessibility.elementAttribute(accessibility.applicationElement(qint32(entry.processId())),
                                                   QStringLiteral("AXFocusedUIElement"));
            return field && !field->isNull();
        }, 10000));

        const int ended = m_app.endedCorrections();
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("105")}));
        QVERIFY2(spinUntil([&] { return entry.copies() >= 2; }, 30000), qPrintable(entry.history().join(u'\n')));
        QVERIFY(accessibility.deleteText(*field, qorvel::AXTextRange{4, 4}));
        QVERIFY2(spinUntil([&] { return m_app.endedCorrections() > ended; }, 30000), "the correction never ended");
        // A paste on its way would land within a second.
        spinUntil([] { return false; }, 1000);
        QCOMPARE(entry.text(), QStringLiteral("teh sat"));
        // Refused before the paste (or, on a machine too loaded for the write to come in time, at the
        // verification): never told as corrected.
        QVERIFY2(m_app.lastEnd() == QLatin1String("correction_target_changed"), qPrintable(m_app.lastOutcome()));
    }
};

QTEST_MAIN(AppStalePasteTest)
#include "tst_app_stale_paste.moc"
