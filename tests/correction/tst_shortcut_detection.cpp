#include "core/Preferences.h"
#include "correction/trigger/CorrectionShortcutCapture.h"
#include "correction/trigger/CorrectionShortcutDetector.h"
#include "correction/trigger/CorrectionShortcutPreferences.h"
#include "correction/trigger/HoldAndDoubleTapDetector.h"
#include "FakeKeyEventSource.h"
#include "VirtualTime.h"

#include <QTest>

using namespace qorvel;

using Bindings = QList<CorrectionShortcutBinding>;
Q_DECLARE_METATYPE(QList<qorvel::CorrectionShortcutBinding>)
Q_DECLARE_METATYPE(qorvel::CorrectionTriggerPreference)

namespace {

using Trigger = CorrectionTriggerPreference;
const Trigger rightControl{CorrectionTriggerKind::modifier, 62, ModifierFlag::control, QStringLiteral("Right Control")};
const Trigger rightSuper{CorrectionTriggerKind::modifier, 54, ModifierFlag::command, QStringLiteral("Right Super")};
const Trigger rightAlt{CorrectionTriggerKind::modifier, 61, ModifierFlag::option, QStringLiteral("Right Alt")};
const Trigger fn{CorrectionTriggerKind::modifier, 63, ModifierFlag::function, QStringLiteral("Fn")};
const Trigger f6{CorrectionTriggerKind::keyDown, 97, std::nullopt, QStringLiteral("F6")};
const Trigger f8{CorrectionTriggerKind::keyDown, 100, std::nullopt, QStringLiteral("F8")};

CorrectionShortcutBinding bind(const Trigger &trigger, bool doubleTap = false,
                               CorrectionShortcutAction action = CorrectionShortcutAction::primary)
{
    return {action, trigger,
            doubleTap ? CorrectionTriggerActivation::doubleTap : CorrectionTriggerActivation::singlePress};
}

uint64_t parseFlags(const QString &text)
{
    static const QHash<QString, uint64_t> names{
        {QStringLiteral("cmd"), ModifierFlag::command}, {QStringLiteral("shift"), ModifierFlag::shift},
        {QStringLiteral("ctl"), ModifierFlag::control}, {QStringLiteral("opt"), ModifierFlag::option},
        {QStringLiteral("fn"), ModifierFlag::function}, {QStringLiteral("caps"), ModifierFlag::capsLock},
        {QStringLiteral("0"), 0}};
    uint64_t flags = 0;
    for (const auto &name : text.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        if (!names.contains(name))
            qFatal("unknown flag %s", qPrintable(name));
        flags |= names.value(name);
    }
    return flags;
}

// Plays a script of key events against a detector on a virtual clock and answers one character per
// event: '-' nothing, 'P' primary, 'A' alternate. Steps, space separated:
//   m<code>:<flags>  modifier change     d<code>[:<flags>][!]  key down ('!' = auto-repeat)
//   u<code>          key up              w<seconds>            time passes
//   t                the hold timer fires (one-key detector)
QString play(const QString &script, const std::function<std::optional<CorrectionShortcutAction>(
                                        KeyEventType, uint16_t, uint64_t, bool, double)> &handle,
             const std::function<std::optional<CorrectionShortcutAction>(double)> &tick = {})
{
    test::VirtualTime time;
    QString out;
    const auto record = [&](std::optional<CorrectionShortcutAction> action) {
        out += !action ? QLatin1Char('-') : *action == CorrectionShortcutAction::primary ? QLatin1Char('P') : QLatin1Char('A');
    };
    for (QString step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QChar kind = step.at(0);
        step.remove(0, 1);
        if (kind == QLatin1Char('w')) {
            time.advance(step.toDouble());
            continue;
        }
        if (kind == QLatin1Char('t')) {
            record(tick(time.now()));
            continue;
        }
        const bool repeat = step.endsWith(QLatin1Char('!'));
        if (repeat)
            step.chop(1);
        const QStringList parts = step.split(QLatin1Char(':'));
        const auto code = uint16_t(parts.at(0).toUInt());
        const uint64_t flags = parts.size() > 1 ? parseFlags(parts.at(1)) : 0;
        const KeyEventType type = kind == QLatin1Char('m') ? KeyEventType::flagsChanged
            : kind == QLatin1Char('d')                     ? KeyEventType::keyDown
                                                           : KeyEventType::keyUp;
        record(handle(type, code, flags, repeat, time.now()));
    }
    return out;
}

} // namespace

class ShortcutDetectionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void detector_data()
    {
        QTest::addColumn<Bindings>("bindings");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("expected");

        const Bindings ctl{bind(rightControl)};
        QTest::newRow("modifier fires at its release") << ctl << "m62:ctl w0.3 m62:0" << "-P";
        QTest::newRow("modifier released after exactly 1.2 s") << ctl << "m62:ctl w1.2 m62:0" << "-P";
        QTest::newRow("modifier released after 1.3 s") << ctl << "m62:ctl w1.3 m62:0" << "--";
        QTest::newRow("another modifier meanwhile") << ctl << "m62:ctl m61:ctl|opt m61:ctl m62:0" << "----";
        QTest::newRow("a letter meanwhile") << ctl << "m62:ctl d0:ctl u0:ctl m62:0" << "----";
        QTest::newRow("Shift already down") << ctl << "m56:shift m62:shift|ctl m62:shift m56:0" << "----";
        QTest::newRow("Caps Lock on does not block") << ctl << "m62:caps|ctl w0.1 m62:caps" << "-P";
        QTest::newRow("Control+C is not the trigger") << ctl << "m59:ctl d8:ctl u8:ctl m59:0" << "----";
        QTest::newRow("Right Super") << Bindings{bind(rightSuper)} << "m54:cmd w0.3 m54:0" << "-P";

        const Bindings f6Single{bind(f6)};
        QTest::newRow("key-down fires at once") << f6Single << "d97 u97" << "P-";
        QTest::newRow("auto-repeat does not re-fire") << f6Single << "d97 w0.5 d97! d97! u97" << "P---";
        QTest::newRow("Shift+F6") << f6Single << "m56:shift d97:shift" << "--";
        QTest::newRow("F6 with only the fn flag") << f6Single << "d97:fn" << "P";

        const Bindings f6Double{bind(f6, true)};
        QTest::newRow("double tap 0.5 s") << f6Double << "d97 u97 w0.5 d97" << "--P";
        QTest::newRow("double tap 0.6 s starts anew") << f6Double << "d97 w0.6 d97 w0.3 d97" << "--P";
        QTest::newRow("another key cancels") << f6Double << "d97 w0.1 d0 w0.1 d97" << "---";
        QTest::newRow("unmatched modifier cancels") << f6Double << "d97 m56:shift m56:0 d97" << "----";
        QTest::newRow("a key up does not cancel") << f6Double << "d97 u97 u0 d97" << "---P";
        QTest::newRow("fires once, then starts over") << f6Double << "d97 d97 d97 d97" << "-P-P";

        const Bindings ctlDouble{bind(rightControl, true)};
        QTest::newRow("modifier releases 0.55 s apart")
            << ctlDouble << "m62:ctl w0.1 m62:0 w0.45 m62:ctl w0.1 m62:0" << "---P";
        QTest::newRow("modifier releases 0.56 s apart")
            << ctlDouble << "m62:ctl w0.1 m62:0 w0.46 m62:ctl w0.1 m62:0" << "----";
        QTest::newRow("second tap held too long")
            << ctlDouble << "m62:ctl w0.1 m62:0 w0.2 m62:ctl w1.3 m62:0" << "----";
        QTest::newRow("Control+C between taps")
            << ctlDouble << "m62:ctl m62:0 m59:ctl d8:ctl u8:ctl m59:0 m62:ctl m62:0" << "--------";

        const Bindings two{bind(rightSuper), bind(rightAlt, false, CorrectionShortcutAction::alternate)};
        QTest::newRow("each shortcut its own action") << two << "m54:cmd m54:0 m61:opt m61:0" << "-P-A";

        QTest::newRow("globe key down keeps fn held") << Bindings{bind(fn)} << "m63:fn d179:fn m63:0" << "--P";
        QTest::newRow("globe key down keeps fn double tap")
            << Bindings{bind(fn, true)} << "m63:fn m63:0 w0.2 d179 m63:fn m63:0" << "----P";
        QTest::newRow("key down 179 elsewhere cancels") << Bindings{bind(f6, true)} << "d97 d179 d97" << "---";
    }
    void detector()
    {
        QFETCH(Bindings, bindings);
        QFETCH(QString, script);
        QFETCH(QString, expected);
        CorrectionShortcutDetector detector;
        QCOMPARE(play(script, [&](KeyEventType type, uint16_t code, uint64_t flags, bool repeat, double t) {
                     return detector.handle(type, code, flags, repeat, t, bindings);
                 }),
                 expected);
    }

    void newBindingsDropAHalfFinishedGesture()
    {
        CorrectionShortcutDetector detector;
        const Bindings before{bind(f6, true)};
        const Bindings after{bind(f6, true), bind(f8, false, CorrectionShortcutAction::alternate)};
        QCOMPARE(detector.handle(KeyEventType::keyDown, 97, 0, false, 10.0, before), std::nullopt);
        QCOMPARE(detector.handle(KeyEventType::keyDown, 97, 0, false, 10.1, after), std::nullopt);
        QCOMPARE(detector.bindings, after);
        QCOMPARE(detector.handle(KeyEventType::keyDown, 97, 0, false, 10.2, after),
                 std::optional<CorrectionShortcutAction>(CorrectionShortcutAction::primary));
    }

    void holdAndDoubleTap_data()
    {
        QTest::addColumn<Trigger>("trigger");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("expected");

        QTest::newRow("held 0.4 s fires while down, release nothing") << rightControl << "m62:ctl w0.4 t w0.2 m62:0 t" << "-P--";
        QTest::newRow("timer early, then due") << rightControl << "m62:ctl w0.3 t w0.1 t m62:0" << "--P-";
        QTest::newRow("released at 0.39 s") << rightControl << "m62:ctl w0.39 m62:0 t" << "---";
        QTest::newRow("double tap") << rightControl << "m62:ctl w0.1 m62:0 w0.2 m62:ctl w0.1 m62:0" << "---A";
        QTest::newRow("second press 0.35 s later is a new first tap")
            << rightControl << "m62:ctl w0.1 m62:0 w0.35 m62:ctl w0.1 m62:0 w0.1 m62:ctl w0.1 m62:0" << "-----A";
        QTest::newRow("another key while down") << rightControl << "m62:ctl d0:ctl w0.5 t m62:0" << "----";
        QTest::newRow("another key between taps") << rightControl << "m62:ctl m62:0 d0 m62:ctl m62:0" << "-----";
        QTest::newRow("Shift plus the trigger") << rightControl << "m56:shift m62:shift|ctl w0.5 t" << "---";
        QTest::newRow("key-down trigger held, auto-repeat") << f8 << "d100 w0.5 t d100! t u100" << "-P---";
        QTest::newRow("key-down trigger double tap") << f8 << "d100 u100 w0.1 d100 u100" << "---A";
        QTest::newRow("key-down trigger ignores its modifier changes") << f8 << "m100:0 d100 u100 d100 u100" << "----A";
    }
    void holdAndDoubleTap()
    {
        QFETCH(Trigger, trigger);
        QFETCH(QString, script);
        QFETCH(QString, expected);
        HoldAndDoubleTapDetector detector;
        QCOMPARE(play(
                     script,
                     [&](KeyEventType type, uint16_t code, uint64_t flags, bool repeat, double t) {
                         return detector.handle(type, code, flags, repeat, t, trigger);
                     },
                     [&](double t) { return detector.advance(t); }),
                 expected);
    }

    void holdDeadlineFollowsThePress()
    {
        HoldAndDoubleTapDetector detector;
        QCOMPARE(detector.holdDeadline(), std::nullopt);
        detector.handle(KeyEventType::flagsChanged, 62, ModifierFlag::control, false, 5.0, rightControl);
        QCOMPARE(detector.holdDeadline(), std::optional<double>(5.4));
        detector.handle(KeyEventType::keyDown, 0, ModifierFlag::control, false, 5.1, rightControl);
        QCOMPARE(detector.holdDeadline(), std::nullopt); // consumed
    }

    void bindingsFromPreferences()
    {
        UserDefaults defaults;
        QCOMPARE(CorrectionShortcutPreferences::bindings(defaults), Bindings{bind(rightControl)});
        QVERIFY(!CorrectionShortcutPreferences::usesHoldAndDoubleTap(defaults));

        // A value of the wrong type reads as missing.
        defaults.setBool(QString(Preferences::correctionTriggerPreference.key), true);
        defaults.setString(QString(Preferences::correctionTriggerKey.key), QStringLiteral("f8"));
        defaults.setString(QString(Preferences::correctionTriggerActivation.key), QStringLiteral("doubleTap"));
        QCOMPARE(CorrectionShortcutPreferences::bindings(defaults), Bindings{bind(f8, true)});

        defaults.setString(QString(Preferences::correctionTriggerPreference.key), rightSuper.storageValue());
        defaults.setString(QString(Preferences::alternateCorrectionTriggerPreference.key), rightAlt.storageValue());
        defaults.setString(QString(Preferences::alternateCorrectionTriggerActivation.key), QStringLiteral("doubleTap"));
        QCOMPARE(CorrectionShortcutPreferences::bindings(defaults),
                 (Bindings{bind(rightSuper, true), bind(rightAlt, true, CorrectionShortcutAction::alternate)}));

        // A second shortcut on the main key is dropped, whatever its kind.
        Trigger sameKey = rightSuper;
        sameKey.kind = CorrectionTriggerKind::keyDown;
        defaults.setString(QString(Preferences::alternateCorrectionTriggerPreference.key), sameKey.storageValue());
        QCOMPARE(CorrectionShortcutPreferences::bindings(defaults).size(), 1);
        QVERIFY(CorrectionShortcutPreferences::alternate(defaults).has_value());

        for (const auto &none : {QString(), QStringLiteral("{oops")}) {
            defaults.setString(QString(Preferences::alternateCorrectionTriggerPreference.key), none);
            QCOMPARE(CorrectionShortcutPreferences::alternate(defaults), std::nullopt);
            QCOMPARE(CorrectionShortcutPreferences::bindings(defaults).size(), 1);
        }

        defaults.setString(QString(Preferences::experimentalHoldAndDoubleTap.key), QStringLiteral("true"));
        QVERIFY(!CorrectionShortcutPreferences::usesHoldAndDoubleTap(defaults));
        defaults.setBool(QString(Preferences::experimentalHoldAndDoubleTap.key), true);
        QVERIFY(CorrectionShortcutPreferences::usesHoldAndDoubleTap(defaults));
    }

    void recorderLockAndGrace()
    {
        test::VirtualTime time;
        CorrectionShortcutCapture capture;
        const QUuid recorder = QUuid::createUuid();
        QVERIFY(!capture.isSuppressed(time));
        capture.owner = recorder;
        QVERIFY(capture.isSuppressed(time));

        // A stranger neither frees the lock nor starts the grace period.
        capture.finish(QUuid::createUuid(), time);
        QCOMPARE(capture.owner, std::optional<QUuid>(recorder));
        QCOMPARE(capture.suppressUntil, 0.0);

        capture.finish(recorder, time);
        QCOMPARE(capture.owner, std::nullopt);
        time.advance(0.59);
        QVERIFY(capture.isSuppressed(time));
        time.advance(0.02);
        QVERIFY(!capture.isSuppressed(time));

        // Finishing again, with nobody recording, changes nothing.
        capture.finish(recorder, time);
        QVERIFY(!capture.isSuppressed(time));
    }

    // The engine's gate as events arrive from a key source: while the recorder holds the lock, and
    // during its grace period, gestures are reset instead of fed.
    void recordedKeyNeverTriggers()
    {
        test::VirtualTime time;
        CorrectionShortcutCapture capture;
        test::FakeKeyEventSource source;
        QVERIFY(source.start());
        const Bindings bindings{bind(rightControl)};
        CorrectionShortcutDetector detector;
        QList<CorrectionShortcutAction> fired;
        connect(&source, &KeyEventSource::keyEvent, this, [&](const KeyEvent &e) {
            if (capture.isSuppressed(time)) {
                detector.reset();
                return;
            }
            if (auto action = detector.handle(e.type, e.keyCode, e.modifierFlags, e.isRepeat, time.now(), bindings))
                fired.append(*action);
        });

        const QUuid recorder = QUuid::createUuid();
        capture.owner = recorder;
        source.flagsChanged(62, ModifierFlag::control);
        capture.finish(recorder, time);
        time.advance(0.1);
        source.flagsChanged(62, 0); // the recorded key's release, inside the grace period
        time.advance(0.3);
        source.flagsChanged(62, ModifierFlag::control); // still inside: not even a press
        time.advance(0.3);
        source.flagsChanged(62, 0);
        QVERIFY(fired.isEmpty());

        source.flagsChanged(62, ModifierFlag::control);
        time.advance(0.2);
        source.flagsChanged(62, 0);
        QCOMPARE(fired, QList<CorrectionShortcutAction>{CorrectionShortcutAction::primary});
    }
};

QTEST_GUILESS_MAIN(ShortcutDetectionTest)
#include "tst_shortcut_detection.moc"
