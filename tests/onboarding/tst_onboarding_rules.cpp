#include "core/Preferences.h"
#include "onboarding/OnboardingRules.h"

#include <QTest>

using namespace qorvel;

Q_DECLARE_METATYPE(qorvel::OnboardingBalanceLine::Kind)

namespace {

const QString f6 = QStringLiteral(R"({"kind":"keyDown","keyCode":97,"title":"F6"})");
const QString f7 = QStringLiteral(R"({"kind":"keyDown","keyCode":98,"title":"F7"})");
const QString rightControl
    = QStringLiteral(R"({"kind":"modifier","keyCode":62,"modifierFlagRawValue":262144,"title":"Right Control"})");

} // namespace

class OnboardingRulesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void steps()
    {
        QCOMPARE(OnboardingStep::allCases().size(), 8);
        QVERIFY(!OnboardingStep::fromRawValue(-1));
        QVERIFY(!OnboardingStep::fromRawValue(8));
        QCOMPARE(OnboardingStep::fromRawValue(3)->title(), QStringLiteral("Two Modes. Your Choice."));
        for (OnboardingStep step : OnboardingStep::allCases())
            QCOMPARE(step.symbol().has_value(), step != OnboardingStep::modes);
        // Texts that name the Mac name the computer.
        QCOMPARE(OnboardingStep(OnboardingStep::welcome).subtitle(),
                 QStringLiteral("Correct any text on your computer with one quick key press."));
        QCOMPARE(OnboardingAuthMode(OnboardingAuthMode::signIn).title(), QStringLiteral("Sign in"));
    }

    // Per step: the gate, the ring and the forward button.
    void navigation_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("closedGate");
        QTest::addColumn<int>("percentage");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("forward");
        QTest::addColumn<int>("width");
        QTest::newRow("welcome") << 0 << true << 0 << "Step 1 of 8" << "Continue" << 150;
        QTest::newRow("permissions") << 1 << false << 14 << "Step 2 of 8" << "Continue" << 150;
        QTest::newRow("account") << 2 << false << 29 << "Step 3 of 8" << "Continue" << 150;
        QTest::newRow("modes") << 3 << true << 43 << "Step 4 of 8" << "Skip for now" << 150;
        QTest::newRow("shortcut") << 4 << false << 57 << "Step 5 of 8" << "Continue" << 150;
        QTest::newRow("selection") << 5 << false << 71 << "Step 6 of 8" << "Continue" << 150;
        QTest::newRow("privacy") << 6 << true << 86 << "Step 7 of 8" << "Continue" << 150;
        QTest::newRow("ready") << 7 << true << 100 << "Step 8 of 8" << "Finish Onboarding" << 180;
    }
    void navigation()
    {
        QFETCH(int, step);
        QFETCH(bool, closedGate);
        QFETCH(int, percentage);
        QFETCH(QString, value);
        QFETCH(QString, forward);
        QFETCH(int, width);
        const OnboardingStep s = *OnboardingStep::fromRawValue(step);
        QCOMPARE(OnboardingFlowRules::canContinue(s, {}), closedGate);
        QVERIFY(OnboardingFlowRules::canContinue(s, {true, true, true}));
        QCOMPARE(OnboardingFlowRules::progressPercentage(s), percentage);
        QCOMPARE(OnboardingFlowRules::progressAccessibleValue(s), value);
        QCOMPARE(OnboardingFlowRules::forwardButtonTitle(s, false, false), forward);
        QCOMPARE(OnboardingFlowRules::forwardButtonWidth(s), width);
        QCOMPARE(OnboardingFlowRules::next(s).has_value(), step < 7);
        QCOMPARE(OnboardingFlowRules::previous(s).has_value(), step > 0);
    }

    void gatesAreSeparate()
    {
        using R = OnboardingFlowRules::Gates;
        QVERIFY(OnboardingFlowRules::canContinue(OnboardingStep::permissions, R{true, false, false}));
        QVERIFY(!OnboardingFlowRules::canContinue(OnboardingStep::account, R{true, false, true}));
        QVERIFY(OnboardingFlowRules::canContinue(OnboardingStep::account, R{false, true, false}));
        QVERIFY(!OnboardingFlowRules::canContinue(OnboardingStep::selection, R{true, true, false}));
    }

    void modesForwardTitle()
    {
        QCOMPARE(OnboardingFlowRules::forwardButtonTitle(OnboardingStep::modes, true, false), QStringLiteral("Continue"));
        QCOMPARE(OnboardingFlowRules::forwardButtonTitle(OnboardingStep::modes, false, true), QStringLiteral("Continue"));
    }

    // The second shortcut counts only when it decodes and sits on another key than the main one.
    void alternateShortcut_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("counts");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("not json") << QStringLiteral("{F6") << false;
        QTest::newRow("missing keyCode") << QStringLiteral(R"({"kind":"keyDown","title":"F6"})") << false;
        QTest::newRow("another key") << f7 << true;
        QTest::newRow("same key code, other kind and title")
            << QStringLiteral(R"({"kind":"modifier","keyCode":97,"modifierFlagRawValue":1,"title":"X"})") << false;
    }
    void alternateShortcut()
    {
        QFETCH(QString, json);
        QFETCH(bool, counts);
        const auto main = CorrectionTriggerPreference::storedValue(f6, {});
        QCOMPARE(OnboardingFlowRules::configuredAlternateShortcut(json, main).has_value(), counts);
    }

    void legacyMainTrigger()
    {
        // Nothing stored: the default trigger; a second shortcut on its key does not count.
        UserDefaults defaults;
        const auto main = OnboardingFlowRules::selectedTrigger(defaults);
        QCOMPARE(main, CorrectionTriggerPreference::defaultTrigger());
        QVERIFY(!OnboardingFlowRules::configuredAlternateShortcut(rightControl, main));
        defaults.setString(QString(Preferences::correctionTriggerKey.key), QStringLiteral("f6"));
        QCOMPARE(OnboardingFlowRules::selectedTrigger(defaults).keyCode, uint16_t(97));
        QVERIFY(!OnboardingFlowRules::configuredAlternateShortcut(f6, OnboardingFlowRules::selectedTrigger(defaults)));
    }

    void summary()
    {
        const auto trigger = CorrectionTriggerPreference::storedValue(f6, {});
        QCOMPARE(OnboardingFlowRules::mainShortcutSummary(false, CorrectionTriggerActivation::doubleTap, trigger),
                 QStringLiteral("Double tap \u00B7 F6"));
        QCOMPARE(OnboardingFlowRules::mainShortcutSummary(true, CorrectionTriggerActivation::doubleTap, trigger),
                 QStringLiteral("Hold or double-tap \u00B7 F6"));
    }

    void selectionExercise_data()
    {
        const QString sample = QStringLiteral("Qorvel corrects only the text you select, leving evrything els untuched.");
        const qsizetype phrase = sample.indexOf(QStringLiteral("leving"));
        QTest::addColumn<qsizetype>("location");
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("newLength");
        const QString corrected
            = QStringLiteral("Qorvel corrects only the text you select, leaving everything else untouched.");
        QTest::newRow("exactly the phrase") << phrase << qsizetype(29) << corrected << qsizetype(33);
        QTest::newRow("whole sentence") << qsizetype(0) << sample.size() << corrected << sample.size() + 4;
        QTest::newRow("only leving") << phrase << qsizetype(6) << QString() << qsizetype(0);
        QTest::newRow("nothing selected") << phrase << qsizetype(0) << QString() << qsizetype(0);
        QTest::newRow("no selection") << qsizetype(-1) << qsizetype(5) << QString() << qsizetype(0);
        QTest::newRow("past the end") << phrase << qsizetype(200) << QString() << qsizetype(0);
    }
    void selectionExercise()
    {
        QFETCH(qsizetype, location);
        QFETCH(qsizetype, length);
        QFETCH(QString, text);
        QFETCH(qsizetype, newLength);
        const QString sample = QStringLiteral("Qorvel corrects only the text you select, leving evrything els untuched.");
        const auto result = OnboardingSelectionExercise::correct(sample, {location, length});
        QCOMPARE(result.has_value(), !text.isEmpty());
        if (result) {
            QCOMPARE(result->text, text);
            QCOMPARE(result->selectedRange.location, location);
            QCOMPARE(result->selectedRange.length, newLength);
        }
    }

    void selectionInUtf16()
    {
        // An emoji before the phrase takes two code units; the range counts them.
        const QString text = QStringLiteral("\U0001F600 leving evrything els untuched!");
        const auto result = OnboardingSelectionExercise::correct(text, {3, 29});
        QVERIFY(result);
        QCOMPARE(result->text, QStringLiteral("\U0001F600 leaving everything else untouched!"));
        QCOMPARE(result->selectedRange, (OnboardingSelectionExercise::TextRange{3, 33}));
    }

    void clamping_data()
    {
        QTest::addColumn<qsizetype>("location");
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<qsizetype>("clampedLocation");
        QTest::addColumn<qsizetype>("clampedLength");
        QTest::newRow("inside") << qsizetype(2) << qsizetype(3) << qsizetype(2) << qsizetype(3);
        QTest::newRow("longer than the text") << qsizetype(4) << qsizetype(50) << qsizetype(4) << qsizetype(6);
        QTest::newRow("beyond the end") << qsizetype(40) << qsizetype(2) << qsizetype(10) << qsizetype(0);
    }
    void clamping()
    {
        QFETCH(qsizetype, location);
        QFETCH(qsizetype, length);
        QFETCH(qsizetype, clampedLocation);
        QFETCH(qsizetype, clampedLength);
        QCOMPARE(OnboardingSelectionExercise::clamped({location, length}, 10),
                 (OnboardingSelectionExercise::TextRange{clampedLocation, clampedLength}));
    }

    void balanceLine_data()
    {
        using Kind = OnboardingBalanceLine::Kind;
        QTest::addColumn<QVariant>("credits");
        QTest::addColumn<bool>("refreshing");
        QTest::addColumn<QString>("error");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("balance") << QVariant(7.5) << false << QString() << Kind::balance << "Available credits: 7.50";
        QTest::newRow("zero") << QVariant(0.0) << false << QString() << Kind::balance << "Available credits: 0.00";
        QTest::newRow("balance while refreshing, after an error")
            << QVariant(1234.567) << true << "Offline" << Kind::balance << "Available credits: 1234.57";
        QTest::newRow("loading") << QVariant() << true << "Offline" << Kind::loading << "Loading your balance\u2026";
        QTest::newRow("error") << QVariant() << false << "Offline" << Kind::error << "Offline";
        QTest::newRow("nothing") << QVariant() << false << QString() << Kind::nothing << QString();
    }
    void balanceLine()
    {
        QFETCH(QVariant, credits);
        QFETCH(bool, refreshing);
        QFETCH(QString, error);
        QFETCH(OnboardingBalanceLine::Kind, kind);
        QFETCH(QString, text);
        const auto line = OnboardingBalanceLine::line(
            credits.isValid() ? std::optional<double>(credits.toDouble()) : std::nullopt, refreshing,
            error.isEmpty() ? std::nullopt : std::optional<QString>(error));
        QCOMPARE(line.kind, kind);
        QCOMPARE(line.text, text);
    }

    void readySummary_data()
    {
        QTest::addColumn<bool>("permissions");
        QTest::addColumn<bool>("hold");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("alternate");
        QTest::addColumn<QString>("alternateActivation");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("hold option") << true << true << "contextual" << f7 << ""
                                     << QStringList{"Permissions=Ready/green", "Main shortcut=F6/green",
                                                    "Hold=Contextual/green", "Double-tap=Proofread/green"};
        QTest::newRow("no second shortcut, incomplete permission")
            << false << false << "proofread" << "" << ""
            << QStringList{"Permissions=Incomplete/orange", "Main shortcut=Double tap \u00B7 F6/green",
                           "Main shortcut mode=Proofread/green", "Second shortcut (optional)=Not enabled/secondary"};
        QTest::newRow("second shortcut, activation empty")
            << true << false << "proofread" << f7 << ""
            << QStringList{"Permissions=Ready/green", "Main shortcut=Double tap \u00B7 F6/green",
                           "Main shortcut mode=Proofread/green",
                           "Second shortcut (optional)=Contextual \u00B7 Single press \u00B7 F7/green"};
        QTest::newRow("second shortcut on the main key")
            << true << false << "contextual" << f6 << "doubleTap"
            << QStringList{"Permissions=Ready/green", "Main shortcut=Double tap \u00B7 F6/green",
                           "Main shortcut mode=Contextual/green", "Second shortcut (optional)=Not enabled/secondary"};
        QTest::newRow("unknown mode, unreadable second shortcut")
            << true << false << "poetic" << "{" << ""
            << QStringList{"Permissions=Ready/green", "Main shortcut=Double tap \u00B7 F6/green",
                           "Main shortcut mode=Proofread/green", "Second shortcut (optional)=Not enabled/secondary"};
    }
    void readySummary()
    {
        QFETCH(bool, permissions);
        QFETCH(bool, hold);
        QFETCH(QString, mode);
        QFETCH(QString, alternate);
        QFETCH(QString, alternateActivation);
        QFETCH(QStringList, rows);
        UserDefaults defaults;
        defaults.setString(QString(Preferences::correctionTriggerPreference.key), f6);
        defaults.setString(QString(Preferences::correctionTriggerActivation.key), QStringLiteral("doubleTap"));
        defaults.setBool(QString(Preferences::experimentalHoldAndDoubleTap.key), hold);
        defaults.setString(QString(Preferences::correctionWritingMode.key), mode);
        defaults.setString(QString(Preferences::alternateCorrectionTriggerPreference.key), alternate);
        defaults.setString(QString(Preferences::alternateCorrectionTriggerActivation.key), alternateActivation);
        QStringList actual;
        for (const auto &row : OnboardingReadySummary::rows(OnboardingReadySummary::read(defaults, permissions))) {
            const QString tone = row.tone == OnboardingReadySummary::Tone::green    ? QStringLiteral("green")
                : row.tone == OnboardingReadySummary::Tone::orange ? QStringLiteral("orange")
                                                                   : QStringLiteral("secondary");
            actual.append(row.title + QLatin1Char('=') + row.value + QLatin1Char('/') + tone);
        }
        QCOMPARE(actual, rows);
    }

    void accountCard()
    {
        using namespace OnboardingAccountCardRules;
        const std::optional<QString> awaiting = QStringLiteral("Ana@Example.com");
        QVERIFY(isAwaitingConfirmationForCurrentEmail(awaiting, QStringLiteral("  ana@example.COM\n")));
        QVERIFY(!isAwaitingConfirmationForCurrentEmail(awaiting, QStringLiteral("ana@example.co")));
        QVERIFY(!isAwaitingConfirmationForCurrentEmail(std::nullopt, QStringLiteral("ana@example.com")));
        QVERIFY(!canSubmit(false, QString(), QStringLiteral("x")));
        QVERIFY(!canSubmit(false, QStringLiteral("x"), QString()));
        QVERIFY(canSubmit(false, QStringLiteral(" "), QStringLiteral(" ")));
        QVERIFY(!canSubmit(true, QStringLiteral("a"), QStringLiteral("b")));
        QVERIFY(showsFreeCreditsLine(OnboardingAuthMode::createAccount, false));
        QVERIFY(!showsFreeCreditsLine(OnboardingAuthMode::createAccount, true));
        QVERIFY(!showsFreeCreditsLine(OnboardingAuthMode::signIn, false));
        const std::optional<QString> error = QStringLiteral("Bad"), notice = QStringLiteral("Sent");
        QCOMPARE(status(true, error, notice, false).kind, StatusKind::progress);
        QCOMPARE(status(false, error, notice, false), (Status{StatusKind::error, QStringLiteral("Bad")}));
        QCOMPARE(status(false, std::nullopt, notice, false), (Status{StatusKind::notice, QStringLiteral("Sent")}));
        QCOMPARE(status(false, std::nullopt, std::nullopt, false).kind, StatusKind::hint);
        QCOMPARE(status(false, std::nullopt, std::nullopt, true).kind, StatusKind::nothing);
    }
};

QTEST_MAIN(OnboardingRulesTest)
#include "tst_onboarding_rules.moc"
