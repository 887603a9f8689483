// With a clipboard manager that keeps PRIMARY and CLIPBOARD in step (it takes the selection an
// editor's Select All makes, and may take the clipboard back with its own copy of any text), a
// whole-field or selection correction in a GTK editor ends either exactly corrected once and
// reported so, or reported as not confirmed with the field as it was or corrected; never doubled,
// never holding the manager's text while success is recorded. The user's clipboard comes back
// exactly. Driven through the whole application (a build whose provider fixes "teh" at once).
#include "AppUnderTest.h"
#include "ClipboardProbe.h"
#include "ForeignClipboard.h"
#include "Mousepad.h"
#include "TargetApp.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace qorvel::test;

namespace {

// A clipboard manager started as the user would, with its own configuration file turning its
// "synchronise PRIMARY and CLIPBOARD" option on.
class SyncingClipboardManager {
public:
    ~SyncingClipboardManager()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }
    bool start(const QString &name)
    {
        // Debian's clipit command only tells that it is deprecated; the program itself is clipit.real.
        const QString program = name == QLatin1String("clipit") ? QStringLiteral("clipit.real") : name;
        const QDir config(m_home.filePath(QStringLiteral("config")));
        if (!config.mkpath(name))
            return false;
        QFile rc(config.filePath(name + QLatin1Char('/') + name + QStringLiteral("rc")));
        if (!rc.open(QIODevice::WriteOnly)
            || rc.write("[rc]\nuse_copy=true\nuse_primary=true\nsynchronize=true\nsave_history=false\n") < 0)
            return false;
        rc.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, {});
        if (!m_process.waitForStarted())
            return false;
        spinUntil([] { return false; }, 1500); // it takes over the selections it watches
        return m_process.state() == QProcess::Running;
    }

private:
    QTemporaryDir m_home;
    QProcess m_process;
};

} // namespace

class AppConfirmsPasteTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    AppUnderTest m_app{m_root.path(), QStringLiteral("Qorvel"), QStringLiteral(QORVEL_PRODUCTION_BUNDLE_ID)};

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_app.start(QStringLiteral(QORVEL_FAKE_PROVIDER_APP_PATH))); }
    void cleanupTestCase() { QVERIFY(m_app.stop()); }

    void landsOnceOrFailsHonestly_data()
    {
        QTest::addColumn<QString>("manager");
        QTest::addColumn<QString>("editor");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("rounds");
        for (const QString &manager : {QStringLiteral("parcellite"), QStringLiteral("clipit")}) {
            for (const QString &editor : {QStringLiteral("gedit"), QStringLiteral("mousepad")})
                QTest::newRow(qPrintable(manager + QStringLiteral(" in sync mode, ") + editor + QStringLiteral(", whole field")))
                    << manager << editor << 0 << 10;
            QTest::newRow(qPrintable(manager + QStringLiteral(" in sync mode, gedit, selection")))
                << manager << QStringLiteral("gedit") << 17 << 5;
        }
    }
    void landsOnceOrFailsHonestly()
    {
        QFETCH(QString, manager);
        QFETCH(QString, editor);
        QFETCH(int, selected);
        QFETCH(int, rounds);
        // With `selected`, that many characters at the end ("teh cat is happy.") are selected.
        const QString original = QStringLiteral("I believe teh cat is happy.");
        const QString corrected = QStringLiteral("I believe the cat is happy.");

        SyncingClipboardManager syncing;
        QVERIFY(syncing.start(manager));
        ForeignClipboardOwner foreign;
        QVERIFY(foreign.startXclip("KNOWN caf\xc3\xa9"));
        Mousepad field(editor == QLatin1String("gedit")
                           ? QStringList{QStringLiteral("gedit"), QStringLiteral("--standalone")}
                           : QStringList{QStringLiteral("mousepad"), QStringLiteral("--disable-server")});
        QVERIFY(field.start(original));

        int succeeded = 0;
        QStringList outcomes;
        for (int round = 0; round < rounds; ++round) {
            if (round > 0)
                QVERIFY(field.typeOver(original));
            if (selected > 0)
                QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("--repeat"), QString::number(selected),
                                 QStringLiteral("shift+Left")}));
            // The clipboard as the user has it now (the manager takes over what the user selects).
            spinUntil([] { return false; }, 500);
            const auto before = readClipboardOffer();
            QVERIFY(before && !before->bytes.isEmpty());

            const int ended = m_app.endedCorrections();
            QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("105")}));
            QVERIFY2(spinUntil([&] { return m_app.endedCorrections() > ended; }, 20000), "the correction never ended");
            const QString outcome = m_app.lastEnd();

            std::optional<QString> saved;
            spinUntil([&] { return (saved = field.savedText()) && saved->trimmed() == corrected; }, 3000);
            QVERIFY(saved);
            // gedit ends a saved file with a line break of its own.
            const QString text = editor == QLatin1String("gedit") && saved->endsWith(u'\n') ? saved->chopped(1) : *saved;
            const auto refusal = lastRecord(m_app.diagnosticsLog(), QStringLiteral("correction_target_changed"));
            const QString report = QStringLiteral("round %1: %2 %3, field \"%4\"")
                                       .arg(round)
                                       .arg(outcome,
                                            outcome == QLatin1String("correction_succeeded") || !refusal
                                                ? QString()
                                                : refusal->value(QStringLiteral("reason")).toString(),
                                            text);
            outcomes << report;
            if (outcome == QLatin1String("correction_succeeded")) {
                ++succeeded;
                QVERIFY2(text == corrected, qPrintable(report));
            } else {
                QVERIFY2(outcome == QLatin1String("correction_target_changed"), qPrintable(report));
                QVERIFY2(text == corrected || text == original, qPrintable(report));
            }
            const auto after = waitForOfferAgain(*before);
            QVERIFY(after);
            QVERIFY2(*after == *before, qPrintable(report + QStringLiteral("\nbefore:\n") + QString::fromUtf8(before->describe())
                                                   + QStringLiteral("\nafter:\n") + QString::fromUtf8(after->describe())));
        }
        qInfo("%s", qPrintable(outcomes.join(QLatin1Char('\n'))));
        // Failing honestly every time would pass the checks above and still be no use.
        QVERIFY2(succeeded * 2 >= rounds, qPrintable(outcomes.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(AppConfirmsPasteTest)
#include "tst_app_confirms_paste.moc"
