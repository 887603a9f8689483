#include "core/UserDefaults.h"
#include "correction/engine/CorrectionToastPresenting.h"
#include "correction/engine/GlobalCorrectionService.h"
#include "model/CorrectionChunkingError.h"
#include "model/CorrectionFailureCause.h"
#include "model/CorrectionPipelineError.h"
#include "model/DecodingError.h"
#include "model/EncodingError.h"
#include "model/KeyboardPreferenceKeys.h"
#include "model/NetworkError.h"
#include "model/QorvelCloudError.h"
#include "correction/pipeline/CorrectionPipeline.h"
#include "correction/trigger/CorrectionShortcutCapture.h"
#include "FakeAnnouncer.h"
#include "FakeApplicationActivity.h"
#include "FakeInputPermission.h"
#include "FakeKeyEventSource.h"
#include "FakeKeyboardLayout.h"
#include "FakeSecureInput.h"
#include "VirtualTime.h"

#include <QTest>

using namespace qorvel;
using Failure = UserFacingErrorCatalog::CorrectionFailure;

namespace {

constexpr uint16_t f8 = 100;
constexpr uint16_t rightControl = 62;

QString sentence(const Failure &failure)
{
    return UserFacingErrorCatalog::correction(failure);
}

// Every call as one line: "processing:proofread", "success", "error:<sentence>", "preview:<a>=><b>",
// "dismiss".
class RecordingToast final : public CorrectionToastPresenting {
public:
    QStringList calls;
    void showProcessing(std::optional<CorrectionWritingMode> mode) override
    {
        calls << QStringLiteral("processing:") + (mode ? mode->rawValue() : QString());
    }
    void showSuccess(std::optional<QString>, std::optional<CorrectionWritingMode>) override { calls << QStringLiteral("success"); }
    void showError(const QString &message) override { calls << QStringLiteral("error:") + message; }
    void show(const QString &original, const QString &corrected, std::optional<QString> notice,
              std::optional<CorrectionWritingMode>) override
    {
        calls << QStringLiteral("preview:%1=>%2").arg(original, corrected) + (notice ? " | " + *notice : QString());
    }
    void forceDismiss() override { calls << QStringLiteral("dismiss"); }
};

// Answers captures and pastes as scripted, after optional waits on virtual time that the
// correction's token ends early (a cancelled capture reports no target, as the engine's does).
class FakeTextTarget final : public TextTargetProviding {
public:
    explicit FakeTextTarget(test::VirtualTime &time) : m_time(time) {}

    TextCorrectionCaptureResult captureResult = TextCorrectionCaptureResult::target(
        TextCorrectionTarget{QStringLiteral("teh cat"), 42, QStringLiteral("org.example.Editor"),
                             TextReplacementMode::fullText, {}, false});
    double captureDelay = 0;
    TextCorrectionApplicationResult applyResult = TextCorrectionApplicationResult::applied;
    double applyDelay = 0;
    int captures = 0;
    int restores = 0;
    QStringList pasted;

    QCoro::Task<TextCorrectionCaptureResult> captureTarget(CancelToken token) override
    {
        ++captures;
        if (captureDelay > 0) {
            try {
                co_await m_time.sleep(captureDelay, token);
            } catch (const CancellationError &) {
                co_return TextCorrectionCaptureResult::failure(TextCorrectionCaptureFailure::noTextTarget, {});
            }
        }
        // QCoro's co_return moves even from an lvalue: hand out a copy, keep the script.
        TextCorrectionCaptureResult result = captureResult;
        co_return result;
    }
    QCoro::Task<TextCorrectionApplicationResult> applyCorrection(TextCorrectionTarget, QString corrected,
                                                                 CancelToken token) override
    {
        if (applyDelay > 0)
            co_await m_time.sleep(applyDelay, token);
        if (applyResult == TextCorrectionApplicationResult::applied)
            pasted << corrected;
        co_return applyResult;
    }
    void restoreSelectionAfterUnchangedCorrection(const TextCorrectionTarget &) override { ++restores; }

private:
    test::VirtualTime &m_time;
};

// Fixes "teh" -> "the" unless told to answer otherwise; can hold each request on virtual time.
class FakeProvider final : public CloudCorrectionProviding {
public:
    explicit FakeProvider(test::VirtualTime &time) : m_time(time) {}

    double delay = 0;
    std::exception_ptr error;
    // Requests after this many succeed no more and throw `error` instead (-1: `error` always).
    int failAfter = -1;
    std::optional<double> charge;
    std::optional<QString> replacement;
    int calls = 0;

    QCoro::Task<std::optional<QorvelCorrectionResult>> correctText(QString text, QString, CloudCorrectionModel model,
                                                                   CorrectionWritingMode, CorrectionLanguage,
                                                                   CancelToken) override
    {
        const int call = calls++;
        if (delay > 0)
            co_await m_time.sleep(delay);
        if (error && (failAfter < 0 || call >= failAfter))
            std::rethrow_exception(error);
        QString corrected = replacement.value_or(text);
        if (!replacement)
            corrected.replace(QStringLiteral("teh"), QStringLiteral("the"));
        co_return QorvelCorrectionResult{corrected, std::nullopt, {model}, charge};
    }

private:
    test::VirtualTime &m_time;
};

struct Recorded {
    QorvelDiagnosticEvent event;
    std::optional<QUuid> correlation;
    std::optional<QorvelDiagnosticDetails> details;
};

struct Fixture {
    test::VirtualTime time;
    UserDefaults defaults;
    test::FakeKeyEventSource keys;
    test::FakeApplicationActivity activity;
    test::FakeInputPermission permission{true};
    test::FakeKeyboardLayout layout;
    test::FakeSecureInput secureInput;
    test::FakeAnnouncer announcer;
    CorrectionShortcutCapture shortcutCapture;
    RecordingToast toast;
    FakeTextTarget target{time};
    FakeProvider provider{time};
    QList<Recorded> records;
    QList<CorrectionStatus> statuses;
    QStringList history;
    QList<RunningApplication> prewarmed;
    std::optional<QString> scope = QStringLiteral("user-1:session-1");
    std::function<void()> sessionChanged;
    std::unique_ptr<CorrectionPipeline> pipeline;
    std::unique_ptr<GlobalCorrectionService> service;

    // `chunk` > 0: a pipeline of its own with that chunk size, to provoke partial failures.
    explicit Fixture(qsizetype chunk = 0)
    {
        layout.identifier = QStringLiteral("xkb.us");
        defaults.setString(QString(KeyboardPreferenceKeys::correctionTriggerPreference),
                           CorrectionTriggerPreference{CorrectionTriggerKind::keyDown, f8, std::nullopt,
                                                       QStringLiteral("F8")}
                               .storageValue());
        if (chunk > 0)
            pipeline = std::make_unique<CorrectionPipeline>(provider, chunk, [] { return std::optional<QString>("user-1:session-1"); },
                                                            600, time, time);
        GlobalCorrectionService::Dependencies deps{
            keys, activity, permission, defaults, time, time, toast, announcer, layout, secureInput, shortcutCapture,
            [this](QorvelDiagnosticEvent event, const std::optional<QUuid> &id,
                   const std::optional<QorvelDiagnosticDetails> &details) { records.append({event, id, details}); },
            [this](const QString &original, const QString &corrected, const QList<CloudCorrectionModel> &,
                   CorrectionWritingMode mode) { history << original + QStringLiteral("=>") + corrected + QLatin1Char('/') + mode.rawValue(); },
            [this](const RunningApplication &app) { prewarmed << app; },
            // Kept results are bound to a signed-in session.
            [this] { return scope; },
            {},
            [this](QObject *, std::function<void()> changed) { sessionChanged = std::move(changed); }};
        service = std::make_unique<GlobalCorrectionService>(
            provider, pipeline.get(), &target, [this](CorrectionStatus status) { statuses << status; }, deps);
    }

    QStringList events() const
    {
        QStringList names;
        for (const auto &r : records)
            names << rawValue(r.event);
        return names;
    }
    const Recorded *last(QorvelDiagnosticEvent event) const
    {
        for (auto it = records.rbegin(); it != records.rend(); ++it)
            if (it->event == event)
                return &*it;
        return nullptr;
    }
    void start()
    {
        QVERIFY(service->startMonitoring());
        records.clear();
    }
    void pressF8()
    {
        keys.keyDown(f8);
        keys.keyUp(f8);
    }
    // Lets waits and queued resumptions run until the correction settles; time moves only while
    // something of the correction still waits, so kept results do not expire meanwhile.
    void settle()
    {
        test::drainEvents();
        for (int i = 0; i < 1000 && service->isCorrectionRunning() && time.pendingSleepers() > 0; ++i) {
            time.runUntilIdle(1);
            test::drainEvents();
        }
        test::drainEvents();
    }
    QStringList announcements() const
    {
        QStringList texts;
        for (const auto &a : announcer.announcements) {
            if (a.second != 90)
                texts << QStringLiteral("priority %1").arg(a.second);
            texts << a.first;
        }
        return texts;
    }
};

std::exception_ptr errorOf(auto error)
{
    return std::make_exception_ptr(error);
}

} // namespace

Q_DECLARE_METATYPE(std::exception_ptr)
Q_DECLARE_METATYPE(qorvel::CorrectionStatus)

class TestGlobalCorrectionService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void outcomes_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("toast");
        QTest::addColumn<QStringList>("announced");
        QTest::addColumn<QList<CorrectionStatus>>("statuses");
        QTest::addColumn<QString>("reason");

        using S = CorrectionStatus;
        const QString secure = sentence(Failure::secureTextField());
        const QString refused = sentence(Failure::textChanged());
        const QString http401 = sentence(Failure::http(401));
        const QString unavailable = sentence(Failure::unavailableResult());
        QTest::newRow("pasted") << "pasted" << QStringList{"correction_started", "correction_succeeded"}
                                << QStringList{"processing:proofread", "preview:teh cat=>the cat"} << QStringList{}
                                << QList<S>{S::processing, S::success} << QString();
        QTest::newRow("terminal: pasted at its cursor, and said so")
            << "terminal" << QStringList{"correction_started", "correction_succeeded"}
            << QStringList{"processing:proofread", "preview:teh cat=>the cat | " + *TextCorrectionApplicationResults::successNotice(TextCorrectionApplicationResult::insertedAtCursor)}
            << QStringList{} << QList<S>{S::processing, S::success} << QString();
        QTest::newRow("password field")
            << "secure" << QStringList{"correction_started", "correction_capture_unavailable"}
            << QStringList{"processing:proofread", "error:" + secure} << QStringList{"Correction failed. " + secure}
            << QList<S>{S::processing, S::error} << "secure_field";
        QTest::newRow("whitespace only: no result")
            << "blank" << QStringList{"correction_started", "correction_failed"}
            << QStringList{"processing:proofread", "error:" + unavailable}
            << QStringList{"Correction failed. " + unavailable} << QList<S>{S::processing, S::error}
            << "result_unavailable";
        QTest::newRow("only trailing whitespace differs: unchanged")
            << "unchanged" << QStringList{"correction_started", "correction_unchanged"}
            << QStringList{"processing:proofread", "success"} << QStringList{} << QList<S>{S::processing, S::success}
            << QString();
        QTest::newRow("field edited meanwhile: paste refused")
            << "refused" << QStringList{"correction_started", "correction_target_changed"}
            << QStringList{"processing:proofread", "error:" + refused} << QStringList{"Correction failed. " + refused}
            << QList<S>{S::processing, S::error} << "verification_text_differs";
        QTest::newRow("http 401 thrown")
            << "http401" << QStringList{"correction_started", "correction_failed"}
            << QStringList{"processing:proofread", "error:" + http401} << QStringList{"Correction failed. " + http401}
            << QList<S>{S::processing, S::error} << "http_error";
    }

    void outcomes()
    {
        QFETCH(QString, scenario);
        Fixture f;
        if (scenario == "secure")
            f.target.captureResult = TextCorrectionCaptureResult::failure(
                TextCorrectionCaptureFailure::secureTextField,
                {TextCaptureFailureReason::secureField, QStringLiteral("org.example.Login"), {}});
        else if (scenario == "blank")
            f.target.captureResult = TextCorrectionCaptureResult::target({QStringLiteral("  \n"), 42, {}, TextReplacementMode::fullText});
        else if (scenario == "unchanged")
            f.provider.replacement = QStringLiteral("teh cat  ");
        else if (scenario == "refused")
            f.target.applyResult = TextCorrectionApplicationResult::selectedTextChanged;
        else if (scenario == "terminal")
            f.target.applyResult = TextCorrectionApplicationResult::insertedAtCursor;
        else if (scenario == "http401")
            f.provider.error = errorOf(QorvelCloudError::httpError(401));

        f.start();
        f.pressF8();
        f.settle();

        QFETCH(QStringList, events);
        QFETCH(QStringList, toast);
        QFETCH(QStringList, announced);
        QFETCH(QList<CorrectionStatus>, statuses);
        QFETCH(QString, reason);
        QCOMPARE(f.events(), events);
        QCOMPARE(f.toast.calls, toast);
        QCOMPARE(f.announcements(), announced);
        QCOMPARE(f.statuses, statuses);
        QVERIFY(!f.service->isCorrectionRunning());

        // One correlation identifier throughout; the start carries no details.
        const QUuid id = *f.records.first().correlation;
        QVERIFY(!id.isNull());
        QVERIFY(!f.records.first().details);
        for (const auto &r : f.records)
            QCOMPARE(r.correlation, std::optional<QUuid>(id));
        const QorvelDiagnosticDetails details = *f.records.last().details;
        QCOMPARE(details.reason.value_or(QString()), reason);
        QCOMPARE(details.trigger, std::optional<QString>("key_primary"));
        QCOMPARE(details.keyboardLayout, std::optional<QString>("xkb.us"));
        QCOMPARE(details.secureInput, std::optional<bool>(false));
        QVERIFY(details.captureMS);
        if (scenario == "secure") {
            QCOMPARE(details.targetApp, std::optional<QString>("org.example.Login"));
            QVERIFY(!details.textLength && !details.correctionMS);
        } else {
            QCOMPARE(details.captureMode, std::optional<QString>("full_field"));
            QCOMPARE(details.textLength, std::optional<QString>("under_200"));
            QVERIFY(details.correctionMS);
        }
        QCOMPARE(details.httpStatus, scenario == "http401" ? std::optional<qint64>(401) : std::nullopt);
        QCOMPARE(bool(details.applyMS), scenario == "pasted" || scenario == "refused" || scenario == "terminal");

        QCOMPARE(f.target.pasted, scenario == "pasted" ? QStringList{"the cat"} : QStringList{});
        QCOMPARE(f.target.restores, scenario == "unchanged" ? 1 : 0);
        QCOMPARE(f.history, scenario == "pasted" || scenario == "terminal" ? QStringList{"teh cat=>the cat/proofread"} : QStringList{});
    }

    void refusedPasteIsRetriedWithoutANewRequest()
    {
        Fixture f;
        f.target.applyResult = TextCorrectionApplicationResult::selectedTextChanged;
        f.start();
        f.pressF8();
        f.settle();
        QCOMPARE(f.provider.calls, 1);

        f.target.applyResult = TextCorrectionApplicationResult::applied;
        f.time.advance(1);
        f.pressF8();
        f.settle();
        QCOMPARE(f.target.captures, 2);
        QCOMPARE(f.provider.calls, 1);
        QCOMPARE(f.target.pasted, QStringList{"the cat"});
        QCOMPARE(f.events().last(), "correction_succeeded");
    }

    // A renewal keeps the scope and the kept result; another server session drops it.
    void sessionScopeChangeDropsTheKeptResult()
    {
        Fixture f;
        f.target.applyResult = TextCorrectionApplicationResult::selectedTextChanged;
        f.start();
        f.pressF8();
        f.settle();
        QVERIFY(f.sessionChanged);

        f.sessionChanged(); // same scope: a renewed token of the same session
        f.target.applyResult = TextCorrectionApplicationResult::selectedTextChanged;
        f.pressF8();
        f.settle();
        QCOMPARE(f.provider.calls, 1);

        // Another session, then back: the kept result went with the change.
        f.scope = QStringLiteral("user-1:session-2");
        f.sessionChanged();
        f.scope = QStringLiteral("user-1:session-1");
        f.sessionChanged();
        f.target.applyResult = TextCorrectionApplicationResult::applied;
        f.pressF8();
        f.settle();
        QCOMPARE(f.provider.calls, 2);
    }

    void secondTriggerWhileRunningStartsNothing()
    {
        Fixture f;
        f.defaults.setString(CorrectionWritingMode::preferenceKey(), "contextual");
        f.target.captureDelay = 0.2;
        f.start();
        f.pressF8();
        f.defaults.setString(CorrectionWritingMode::preferenceKey(), "proofread");
        f.pressF8();
        QCOMPARE(f.events(), QStringList{"correction_started"});
        QCOMPARE(f.toast.calls, (QStringList{"processing:contextual", "processing:contextual"}));
        QCOMPARE(f.statuses, QList<CorrectionStatus>{CorrectionStatus::processing});

        f.settle();
        QCOMPARE(f.target.captures, 1);
        QCOMPARE(f.events(), (QStringList{"correction_started", "correction_succeeded"}));
    }

    void stoppingDuringCapture()
    {
        Fixture f;
        f.target.captureDelay = 0.5;
        f.start();
        f.pressF8();
        f.time.advance(0.1);
        f.service->stopMonitoring();
        f.settle();
        QCOMPARE(f.events(), (QStringList{"correction_started", "monitoring_stopped"}));
        QCOMPARE(f.toast.calls, (QStringList{"processing:proofread", "dismiss"}));
        QCOMPARE(f.statuses, (QList<CorrectionStatus>{CorrectionStatus::processing, CorrectionStatus::idle}));
        QVERIFY(f.announcer.announcements.isEmpty());
        QCOMPARE(f.provider.calls, 0);
        QVERIFY(!f.service->isCorrectionRunning());
    }

    void stoppingDuringRequest_data()
    {
        QTest::addColumn<bool>("requestFails");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("request returns") << false
                                         << QStringList{"correction_started", "monitoring_stopped", "correction_cancelled"};
        QTest::newRow("request fails") << true << QStringList{"correction_started", "monitoring_stopped"};
    }

    void stoppingDuringRequest()
    {
        QFETCH(bool, requestFails);
        Fixture f;
        f.provider.delay = 1;
        if (requestFails)
            f.provider.error = errorOf(NetworkError(URLErrorCode::timedOut));
        f.start();
        f.pressF8();
        test::drainEvents();
        QCOMPARE(f.provider.calls, 1);
        f.service->stopMonitoring();
        f.time.advance(1);
        test::drainEvents();
        QFETCH(QStringList, events);
        QCOMPARE(f.events(), events);
        QCOMPARE(f.toast.calls, (QStringList{"processing:proofread", "dismiss"}));
        QCOMPARE(f.statuses.last(), CorrectionStatus::idle);
        QVERIFY(f.announcer.announcements.isEmpty());
        QVERIFY(f.target.pasted.isEmpty());
    }

    // A run the pipeline drops by itself (the session changed) must not leave "processing" up.
    void pipelineDiscardDuringRequestClearsProcessing()
    {
        Fixture f;
        f.provider.delay = 1;
        f.start();
        f.pressF8();
        test::drainEvents();
        f.service->correctionPipeline().discardResumeState();
        f.settle();
        QCOMPARE(f.events(), (QStringList{"correction_started", "correction_cancelled"}));
        QCOMPARE(f.toast.calls, (QStringList{"processing:proofread", "dismiss"}));
        QCOMPARE(f.statuses, (QList<CorrectionStatus>{CorrectionStatus::processing, CorrectionStatus::idle}));
        QVERIFY(!f.service->isCorrectionRunning());
    }

    void partialFailureThroughThePipeline_data()
    {
        QTest::addColumn<std::optional<double>>("charge");
        QTest::addColumn<QString>("creditsPart");
        QTest::newRow("charged") << std::optional<double>(0.125) << " (0.250000 credits)";
        QTest::newRow("not charged") << std::optional<double>() << "";
    }

    void partialFailureThroughThePipeline()
    {
        QFETCH(std::optional<double>, charge);
        QFETCH(QString, creditsPart);
        Fixture f(8);
        f.target.captureResult = TextCorrectionCaptureResult::target(
            {QStringLiteral("teh one. teh two. teh three."), 42, {}, TextReplacementMode::selectedText});
        f.provider.charge = charge;
        f.provider.failAfter = 2;
        f.provider.error = errorOf(NetworkError(URLErrorCode::notConnectedToInternet));
        f.start();
        f.pressF8();
        f.settle();
        const QString expected = sentence(Failure::network(URLErrorCode::notConnectedToInternet))
            + " 2 completed sections" + creditsPart
            + " are kept temporarily. Retry the unchanged text now to reuse them without another charge.";
        QCOMPARE(f.toast.calls.last(), "error:" + expected);
        QCOMPARE(f.announcements(), QStringList{"Correction failed. " + expected});
        QCOMPARE(f.last(QorvelDiagnosticEvent::correctionFailed)->details->reason,
                 std::optional<QString>("partial_network_offline"));
        QCOMPARE(f.statuses.last(), CorrectionStatus::error);
    }

    void startingAndStopping()
    {
        Fixture f;
        QVERIFY(f.service->startMonitoring());
        QVERIFY(f.service->startMonitoring());
        QCOMPARE(f.keys.startCount, 1);
        QVERIFY(f.service->isMonitoring());
        QCOMPARE(f.events(), QStringList{"monitoring_started"});
        f.service->stopMonitoring();
        f.service->stopMonitoring();
        QCOMPARE(f.events(), (QStringList{"monitoring_started", "monitoring_stopped"}));
        QCOMPARE(f.statuses, QList<CorrectionStatus>{CorrectionStatus::idle});
        QVERIFY(!f.keys.isRunning());

        // Stopped: the shortcut does nothing.
        f.keys.startSucceeds = true;
        f.pressF8();
        QCOMPARE(f.target.captures, 0);
    }

    void startFailures_data()
    {
        QTest::addColumn<bool>("granted");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("message");
        QTest::newRow("no permission") << false << "input_permission_missing" << sentence(Failure::inputPermissionsMissing());
        QTest::newRow("no key monitor") << true << "monitoring_failed" << sentence(Failure::keyboardMonitoringUnavailable());
    }

    void startFailures()
    {
        QFETCH(bool, granted);
        QFETCH(QString, message);
        Fixture f;
        f.permission.setGranted(granted);
        f.keys.startSucceeds = false;
        QVERIFY(!f.service->startMonitoring());
        QVERIFY(!f.service->isMonitoring());
        QFETCH(QString, event);
        QCOMPARE(f.events(), QStringList{event});
        QVERIFY(!f.records.first().correlation && !f.records.first().details);
        QCOMPARE(f.toast.calls, QStringList{"error:" + message});
        QCOMPARE(f.announcements(), QStringList{"Correction failed. " + message});
        QCOMPARE(f.statuses, QList<CorrectionStatus>{CorrectionStatus::error});

        // The next call tries again from the beginning.
        f.permission.setGranted(true);
        f.keys.startSucceeds = true;
        QVERIFY(f.service->startMonitoring());
    }

    // A double tap of Right Control, interrupted in the middle by each way of resetting a gesture.
    void doubleTapInterruptions_data()
    {
        QTest::addColumn<QString>("between");
        QTest::addColumn<int>("captures");
        QTest::newRow("nothing") << "" << 1;
        QTest::newRow("main shortcut changed") << "shortcut" << 0;
        QTest::newRow("one-key option turned on and off") << "experiment" << 0;
        QTest::newRow("main writing mode changed") << "mode" << 0;
        QTest::newRow("another application activated") << "activate" << 0;
        QTest::newRow("going to sleep") << "sleep" << 0;
        QTest::newRow("unrelated preference") << "unrelated" << 1;
    }

    void doubleTapInterruptions()
    {
        QFETCH(QString, between);
        Fixture f;
        f.defaults.setString(QString(KeyboardPreferenceKeys::correctionTriggerPreference),
                             CorrectionTriggerPreference::defaultTrigger().storageValue());
        f.defaults.setString(QString(KeyboardPreferenceKeys::correctionTriggerActivation), "doubleTap");
        f.start();
        auto tap = [&] {
            f.keys.flagsChanged(rightControl, ModifierFlag::control);
            f.time.advance(0.05);
            f.keys.flagsChanged(rightControl, 0);
        };
        tap();
        f.time.advance(0.1);
        if (between == "shortcut") {
            // Away and back: the preference ends as it was, the half gesture is still gone.
            f.defaults.setString(QString(KeyboardPreferenceKeys::correctionTriggerActivation), "singlePress");
            f.defaults.setString(QString(KeyboardPreferenceKeys::correctionTriggerActivation), "doubleTap");
        } else if (between == "experiment") {
            f.defaults.setBool(QString(KeyboardPreferenceKeys::experimentalHoldAndDoubleTap), true);
            f.defaults.setBool(QString(KeyboardPreferenceKeys::experimentalHoldAndDoubleTap), false);
        } else if (between == "mode") {
            f.defaults.setString(CorrectionWritingMode::preferenceKey(), "contextual");
        } else if (between == "activate") {
            f.activity.activate(RunningApplication{7, QStringLiteral("org.example.Other")});
        } else if (between == "sleep") {
            f.activity.sleep();
        } else if (between == "unrelated") {
            f.defaults.setBool(QStringLiteral("showNotifications"), false);
        }
        tap();
        f.settle();
        QFETCH(int, captures);
        QCOMPARE(f.target.captures, captures);
        if (f.target.captures)
            QCOMPARE(f.last(QorvelDiagnosticEvent::correctionSucceeded)->details->trigger,
                     std::optional<QString>("modifier_primary"));
    }

    void keysIgnoredWhileSwitchedOffOrRecording_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("autoCorrect off") << "off";
        QTest::newRow("recorder holds the lock") << "recording";
        QTest::newRow("recorder grace period") << "grace";
    }

    void keysIgnoredWhileSwitchedOffOrRecording()
    {
        QFETCH(QString, state);
        Fixture f;
        f.start();
        if (state == "off")
            f.defaults.setBool(GlobalCorrectionService::autoCorrectKey(), false);
        else if (state == "recording")
            f.shortcutCapture.owner = QUuid::createUuid();
        else
            f.shortcutCapture.suppressUntil = f.time.now() + 0.6;
        f.pressF8();
        f.settle();
        QCOMPARE(f.target.captures, 0);
        QVERIFY(f.records.isEmpty());

        // A modifier shortcut held while correction is switched off does nothing on release either.
        if (state == "off") {
            f.defaults.setString(QString(KeyboardPreferenceKeys::correctionTriggerPreference),
                                 CorrectionTriggerPreference::defaultTrigger().storageValue());
            f.defaults.setBool(GlobalCorrectionService::autoCorrectKey(), true);
            f.keys.flagsChanged(rightControl, ModifierFlag::control);
            f.defaults.setBool(GlobalCorrectionService::autoCorrectKey(), false);
            f.keys.flagsChanged(rightControl, 0);
            f.settle();
            QCOMPARE(f.target.captures, 0);
        }
    }

    void activationPrewarmsOnlyWhileMonitoringAndOn()
    {
        Fixture f;
        const RunningApplication chrome{9, QStringLiteral("google-chrome")};
        f.activity.activate(chrome);
        QVERIFY(f.prewarmed.isEmpty());
        f.start();
        f.activity.activate(chrome);
        QCOMPARE(f.prewarmed.size(), 1);
        f.activity.activate(std::nullopt);
        f.activity.sleep();
        f.defaults.setBool(GlobalCorrectionService::autoCorrectKey(), false);
        f.activity.activate(chrome);
        QCOMPARE(f.prewarmed.size(), 1);
        QVERIFY(f.activity.startCount >= 1);
    }

    void oneKeyOption_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("trigger");
        QTest::newRow("held 0.4 s, no further event") << "hold" << "proofread" << "modifier_primary";
        QTest::newRow("released at 0.39 s") << "short" << "" << "";
        QTest::newRow("double tap") << "double" << "contextual" << "modifier_alternate";
        QTest::newRow("held, then another application came forward") << "switch" << "" << "";
    }

    void oneKeyOption()
    {
        QFETCH(QString, gesture);
        QFETCH(QString, mode);
        QFETCH(QString, trigger);
        Fixture f;
        f.defaults.setString(QString(KeyboardPreferenceKeys::correctionTriggerPreference),
                             CorrectionTriggerPreference::defaultTrigger().storageValue());
        f.defaults.setBool(QString(KeyboardPreferenceKeys::experimentalHoldAndDoubleTap), true);
        f.start();
        f.keys.flagsChanged(rightControl, ModifierFlag::control);
        if (gesture == "hold") {
            f.time.advance(0.4);
            test::drainEvents();
            QCOMPARE(f.target.captures, 1); // while the key is still down
        } else if (gesture == "short") {
            f.time.advance(0.39);
            test::drainEvents();
            f.keys.flagsChanged(rightControl, 0);
        } else if (gesture == "double") {
            f.time.advance(0.05);
            f.keys.flagsChanged(rightControl, 0);
            f.time.advance(0.1);
            f.keys.flagsChanged(rightControl, ModifierFlag::control);
            f.time.advance(0.05);
            f.keys.flagsChanged(rightControl, 0);
        } else if (gesture == "switch") {
            f.time.advance(0.2);
            f.activity.activate(RunningApplication{7, QStringLiteral("org.example.Other")});
        }
        f.time.advance(1);
        f.settle();
        QCOMPARE(f.target.captures, mode.isEmpty() ? 0 : 1);
        if (!mode.isEmpty()) {
            QCOMPARE(f.toast.calls.first(), "processing:" + mode);
            QCOMPARE(f.last(QorvelDiagnosticEvent::correctionSucceeded)->details->trigger,
                     std::optional<QString>(trigger));
        }
    }

    void triggerLabels()
    {
        const CorrectionTriggerPreference key{CorrectionTriggerKind::keyDown, f8, std::nullopt, "F8"};
        const CorrectionTriggerPreference modifier = CorrectionTriggerPreference::defaultTrigger();
        const QList<CorrectionShortcutBinding> both{{CorrectionShortcutAction::primary, modifier, {}},
                                                    {CorrectionShortcutAction::alternate, key, {}}};
        QCOMPARE(GlobalCorrectionService::triggerLabel(CorrectionShortcutAction::primary, both), "modifier_primary");
        QCOMPARE(GlobalCorrectionService::triggerLabel(CorrectionShortcutAction::alternate, both), "key_alternate");
        QCOMPARE(GlobalCorrectionService::triggerLabel(CorrectionShortcutAction::alternate, both.mid(1, 1)),
                 "key_alternate");
        QCOMPARE(GlobalCorrectionService::triggerLabel(CorrectionShortcutAction::alternate, both.mid(0, 1)),
                 "modifier_alternate");
        QCOMPARE(GlobalCorrectionService::triggerLabel(CorrectionShortcutAction::primary, {}), "modifier_primary");
    }
};

QTEST_MAIN(TestGlobalCorrectionService)
#include "tst_global_correction_service.moc"
