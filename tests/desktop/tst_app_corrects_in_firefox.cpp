// Firefox as users start it, with the desktop's accessibility on: rich fields keep everything but
// their misspelt words, corrected whole or as a selection, and each correction is told as landed.
#include "AppUnderTest.h"
#include "Browsers.h"
#include "ClipboardProbe.h"
#include "PageServer.h"
#include "RichFieldCases.h"
#include "TargetApp.h"

#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using namespace qorvel::test;

class AppCorrectsInFirefoxTest : public QObject {
    Q_OBJECT

    // The application and Firefox on the page of rich fields, for all of the table's rows.
    struct Rich {
        QTemporaryDir root;
        AppUnderTest app{root.path(), QStringLiteral("Qorvel"), QStringLiteral(QORVEL_PRODUCTION_BUNDLE_ID)};
        PageServer server{RichFieldCases::page()};
        Firefox firefox;
        QJsonObject before;
    };
    std::unique_ptr<Rich> m_rich;

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("firefox-esr")).isEmpty())
            QSKIP("firefox-esr is not installed (scripts/test installs it)");
    }

    // Rich fields keep everything but their misspelt words: lists, a heading, a selection across
    // paragraphs, a word selected in bold or in a link, a styled span, an image, forty paragraphs; each
    // correction told as landed.
    void richFieldsChangeOnlyTheirWords_data()
    {
        QTest::addColumn<QString>("id");
        for (const auto &field : RichFieldCases::cases)
            QTest::newRow(field.id) << QString::fromLatin1(field.id);
    }
    void richFieldsChangeOnlyTheirWords()
    {
        QFETCH(QString, id);
        if (!m_rich) {
            m_rich = std::make_unique<Rich>();
            QVERIFY(m_rich->app.start(QStringLiteral(QORVEL_FAKE_PROVIDER_APP_PATH))); // turns accessibility on first
            QVERIFY(m_rich->server.listen());
            QVERIFY(m_rich->firefox.start(m_rich->server.url(), [this] {
                return m_rich->server.reported().contains(QStringLiteral("focus"));
            }));
            QVERIFY(m_rich->firefox.focus());
            m_rich->before = m_rich->server.reported();
        }
        QVERIFY(RichFieldCases::tabInto(m_rich->server, id));
        const QString expected = RichFieldCases::corrected(id, RichFieldCases::looks(m_rich->before, id));
        const QString failed = RichFieldCases::correct(m_rich->app, m_rich->server, id, expected);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    // The application and the browser go with the table's last row, or a failed one (the next row
    // starts them afresh).
    void cleanup()
    {
        if (m_rich && (QTest::currentTestFailed() || RichFieldCases::isLast(QTest::currentDataTag()))) {
            m_rich->app.stop();
            m_rich.reset();
        }
    }
};

QTEST_MAIN(AppCorrectsInFirefoxTest)
#include "tst_app_corrects_in_firefox.moc"
