#pragma once

// The correction service over a scripted text target, provider, toast and keyboard: what its
// suites share.
#include "core/Preferences.h"
#include "correction/engine/CorrectionToastPresenting.h"
#include "correction/engine/GlobalCorrectionService.h"
#include "model/CorrectionChunkingError.h"
#include "model/CorrectionFailureCause.h"
#include "model/CorrectionPipelineError.h"
#include "model/DecodingError.h"
#include "model/EncodingError.h"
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

namespace qorvel::test {

inline constexpr uint16_t f8 = 100;
inline constexpr uint16_t rightControl = 62;

inline QString sentence(const Failure &failure)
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
    // What the last paste-back was told to call when it lands late.
    std::function<void()> lastLandedLate;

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
                                                                 CancelToken token,
                                                                 std::function<void()> landedLate) override
    {
        if (applyDelay > 0)
            co_await m_time.sleep(applyDelay, token);
        if (applyResult == TextCorrectionApplicationResult::applied)
            pasted << corrected;
        lastLandedLate = std::move(landedLate);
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

    QCoro::Task<std::optional<QorvelCorrectionResult>>
    correctText(QString text, CorrectionPipelineConfiguration configuration, CancelToken) override
    {
        const int call = calls++;
        if (delay > 0)
            co_await m_time.sleep(delay);
        if (error && (failAfter < 0 || call >= failAfter))
            std::rethrow_exception(error);
        QString corrected = replacement.value_or(text);
        if (!replacement)
            corrected.replace(QStringLiteral("teh"), QStringLiteral("the"));
        co_return QorvelCorrectionResult{corrected, std::nullopt, {configuration.cloudModel}, charge};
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
    // The identities of the entries in `history`, in the same order.
    QList<QUuid> historyEntries;
    // "Save correction history": off keeps nothing.
    bool historyOn = true;
    QList<RunningApplication> prewarmed;
    std::optional<QString> scope = QStringLiteral("user-1:session-1");
    std::function<void()> sessionChanged;
    std::unique_ptr<CorrectionPipeline> pipeline;
    std::unique_ptr<GlobalCorrectionService> service;

    // `chunk` > 0: a pipeline of its own with that chunk size, to provoke partial failures. `cloud`:
    // a real correction client in place of the scripted provider.
    explicit Fixture(qsizetype chunk = 0, CloudCorrectionProviding *cloud = nullptr)
    {
        layout.identifier = QStringLiteral("xkb.us");
        defaults.setString(QString(Preferences::correctionTriggerPreference.key),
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
                   CorrectionWritingMode mode, const QUuid &entry) {
                if (!historyOn)
                    return false;
                // As the history does: an entry already kept is not added again.
                if (!historyEntries.contains(entry)) {
                    history << original + QStringLiteral("=>") + corrected + QLatin1Char('/') + mode.rawValue();
                    historyEntries << entry;
                }
                return true;
            },
            [this](const RunningApplication &app) { prewarmed << app; },
            // Kept results are bound to a signed-in session.
            [this] { return scope; },
            {},
            [this](QObject *, std::function<void()> changed) { sessionChanged = std::move(changed); }};
        service = std::make_unique<GlobalCorrectionService>(
            cloud ? *cloud : provider, pipeline.get(), &target, [this](CorrectionStatus status) { statuses << status; }, deps);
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

inline std::exception_ptr errorOf(auto error)
{
    return std::make_exception_ptr(error);
}

} // namespace qorvel::test

Q_DECLARE_METATYPE(std::exception_ptr)
Q_DECLARE_METATYPE(qorvel::CorrectionStatus)
