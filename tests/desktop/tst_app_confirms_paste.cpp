// With a clipboard manager that keeps PRIMARY and CLIPBOARD in step (it takes the selection an
// editor's Select All makes, and may take the clipboard back with its own copy of any text), a
// whole-field or selection correction in a GTK or Qt editor ends either exactly corrected once and
// reported so, or reported as not confirmed with the field as it was or corrected; never doubled,
// never holding the manager's text while success is recorded. The user's clipboard comes back
// exactly. Driven through the whole application (a build whose provider fixes "teh" at once).
#include "AppUnderTest.h"
#include "ClipboardManager.h"
#include "ClipboardProbe.h"
#include "ForeignClipboard.h"
#include "Mousepad.h"
#include "TargetApp.h"

#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace qorvel::test;

namespace {

// The field a round corrects: a GTK editor read back by saving its file, or our Qt target's editor,
// which tells its text as it changes.
class Editor {
public:
    explicit Editor(const QString &name) : m_name(name)
    {
        if (name == QLatin1String("gedit"))
            m_gtk.emplace(QStringList{QStringLiteral("gedit"), QStringLiteral("--standalone")});
        else if (name == QLatin1String("mousepad"))
            m_gtk.emplace(QStringList{QStringLiteral("mousepad"), QStringLiteral("--disable-server")});
    }
    bool start(const QString &text)
    {
        if (m_gtk)
            return m_gtk->start(text);
        return m_qt.start() && focusWindowOf(m_qt.pid()) && typeOver(text);
    }
    // Everything replaced by `text`, with the caret at its end.
    bool typeOver(const QString &text)
    {
        // A manager that takes the selection over deselects the editor's Select All now and then, so
        // the typing lands beside the old text: type again until the field holds just `text`.
        if (m_gtk) {
            for (int attempt = 0; attempt < 3; ++attempt)
                if (m_gtk->typeOver(text) && this->text(text) == text)
                    return true;
            return false;
        }
        return m_qt.setText(QStringLiteral("editor"), text) && m_qt.command("focus editor")
            && m_qt.command("cursor editor " + QByteArray::number(text.size()));
    }
    // The text once it reads `expected`, or as it stands after a while.
    std::optional<QString> text(const QString &expected)
    {
        if (!m_gtk) {
            m_qt.waitForText(QStringLiteral("editor"), expected, 3000);
            return m_qt.text(QStringLiteral("editor"));
        }
        std::optional<QString> saved;
        spinUntil([&] { return (saved = m_gtk->savedText()) && saved->trimmed() == expected; }, 3000);
        // gedit ends a saved file with a line break of its own.
        if (saved && m_name == QLatin1String("gedit") && saved->endsWith(u'\n'))
            saved->chop(1);
        return saved;
    }

private:
    QString m_name;
    std::optional<Mousepad> m_gtk;
    TargetApp m_qt;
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
        addColumns();
        for (const QString &manager : {QStringLiteral("parcellite"), QStringLiteral("clipit")}) {
            for (const QString &editor : {QStringLiteral("gedit"), QStringLiteral("mousepad")})
                add(manager, true, editor, 0, 10);
            add(manager, true, QStringLiteral("gedit"), 17, 5);
            add(manager, true, QStringLiteral("qt"), 0, 3);
            add(manager, true, QStringLiteral("qt"), 17, 3);
        }
    }
    void landsOnceOrFailsHonestly() { runRounds(); }

    // Each test function has its few minutes: the managers that take both selections over get their own.
    void landsOnceOrFailsHonestlyWithManagersThatTakeOver_data()
    {
        addColumns();
        // GPaste takes both selections over with its copy of each new item, so the editor's selection
        // goes before our paste arrives and the editor may paste GPaste's copy instead of our item.
        add(QStringLiteral("gpaste"), true, QStringLiteral("gedit"), 17, 3);
        add(QStringLiteral("gpaste"), true, QStringLiteral("mousepad"), 17, 3);
        // CopyQ puts the selection our Copy made on the clipboard, marked as its own item.
        add(QStringLiteral("copyq"), true, QStringLiteral("qt"), 17, 3);
        // A manager on a loaded machine copies the selection our Copy made seconds after the restore.
        add(QStringLiteral("late"), true, QStringLiteral("gedit"), 0, 3, lateManagerMs);
        add(QStringLiteral("late"), true, QStringLiteral("qt"), 17, 2, lateManagerMs);
    }
    void landsOnceOrFailsHonestlyWithManagersThatTakeOver() { runRounds(); }

private:
    // How late the stand-in manager copies a new selection onto the clipboard.
    static constexpr int lateManagerMs = 2000;

    static void addColumns()
    {
        QTest::addColumn<QString>("manager");
        QTest::addColumn<bool>("synchronise");
        QTest::addColumn<QString>("editor");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("rounds");
        QTest::addColumn<int>("lateMs");
    }
    static void add(const QString &manager, bool synchronise, const QString &editor, int selected, int rounds,
                    int lateMs = 0)
    {
        QTest::newRow(qPrintable(manager + (synchronise ? QStringLiteral(" in sync mode, ") : QStringLiteral(", ")) + editor
                                 + (selected ? QStringLiteral(", selection") : QStringLiteral(", whole field"))))
            << manager << synchronise << editor << selected << rounds << lateMs;
    }
    void runRounds()
    {
        QFETCH(QString, manager);
        QFETCH(bool, synchronise);
        QFETCH(QString, editor);
        QFETCH(int, selected);
        QFETCH(int, rounds);
        QFETCH(int, lateMs);
        // With `selected`, that many characters at the end ("teh cat is happy.") are selected.
        const QString original = QStringLiteral("I believe teh cat is happy.");
        const QString corrected = QStringLiteral("I believe the cat is happy.");

        ClipboardManager clipboardManager;
        QVERIFY(clipboardManager.start(manager, synchronise));
        ForeignClipboardOwner foreign;
        QVERIFY(foreign.startXclip("KNOWN caf\xc3\xa9"));
        Editor field(editor);
        QVERIFY(field.start(original));

        int succeeded = 0;
        QStringList outcomes;
        for (int round = 0; round < rounds; ++round) {
            if (round > 0)
                QVERIFY(field.typeOver(original));
            if (selected > 0)
                QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("--repeat"), QString::number(selected),
                                 QStringLiteral("shift+Left")}));
            // The clipboard as the user has it now (the manager takes over what the user selects). A manager
            // copies the selection, or each step of it, when it next looks, seconds later on a busy machine
            // (CopyQ, the late stand-in): the clipboard is the user's once it has stayed the same that long.
            spinUntil([] { return false; }, 500);
            const auto before = settledClipboardOffer(lateMs > 0 ? lateMs : 1500);
            QVERIFY(before && !before->bytes.isEmpty());

            const int ended = m_app.endedCorrections();
            QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("105")}));
            QVERIFY2(spinUntil([&] { return m_app.endedCorrections() > ended; }, 20000), "the correction never ended");
            const QString outcome = m_app.lastEnd();

            const std::optional<QString> read = field.text(corrected);
            QVERIFY(read);
            const QString text = *read;
            const auto ending = lastRecord(m_app.diagnosticsLog(), outcome);
            const QString reason = ending ? ending->value(QStringLiteral("reason")).toString() : QString();
            const QString report = QStringLiteral("round %1: %2 %3, field \"%4\"").arg(round).arg(outcome, reason, text);
            outcomes << report;
            if (outcome == QLatin1String("correction_succeeded")) {
                ++succeeded;
                QVERIFY2(text == corrected, qPrintable(report));
            } else if (outcome == QLatin1String("correction_capture_unavailable")
                       || outcome == QLatin1String("correction_unchanged")) {
                // On a loaded machine the editor may not answer our Copy in time; or a manager taking PRIMARY
                // mid-way dropped part of the user's selection (GTK does on losing PRIMARY), and what was
                // still selected needed no correction. Either way nothing is pasted.
                QVERIFY2(text == original, qPrintable(report));
            } else {
                // Refused before the paste, or pasted and not confirmed.
                QVERIFY2(outcome == QLatin1String("correction_target_changed")
                             || (outcome == QLatin1String("correction_failed") && reason == QLatin1String("paste_unconfirmed")),
                         qPrintable(report));
                QVERIFY2(text == corrected || text == original, qPrintable(report));
            }
            // A manager may offer the user's text again itself: the same content, another owner.
            // A late manager's copy comes seconds after: the clipboard must hold past it.
            const auto after = waitForOfferAgain(*before, 15000, 800 + lateMs + 700 * (lateMs > 0), true);
            QVERIFY(after);
            QVERIFY2(after->contentOnly() == before->contentOnly(), qPrintable(report + QStringLiteral("\nbefore:\n") + QString::fromUtf8(before->describe())
                                                   + QStringLiteral("\nafter:\n") + QString::fromUtf8(after->describe())));
        }
        qInfo("%s", qPrintable(outcomes.join(QLatin1Char('\n'))));
        // Failing honestly every time would pass the checks above and still be no use.
        QVERIFY2(succeeded * 2 >= rounds, qPrintable(outcomes.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(AppConfirmsPasteTest)
#include "tst_app_confirms_paste.moc"
