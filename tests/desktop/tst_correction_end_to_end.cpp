#include "Artefacts.h"
#include "ClipboardProbe.h"
#include "TargetApp.h"

#include "capture/ChromeAccessibilityReadiness.h"
#include "correction/trigger/CorrectionShortcutCapture.h"
#include "capture/TextInsertionEngine.h"
#include "core/Clock.h"
#include "core/Sleeper.h"
#include "core/Preferences.h"
#include "correction/engine/CorrectionToastPresenting.h"
#include "correction/engine/GlobalCorrectionService.h"
#include "correction/history/QorvelCorrectionHistory.h"
#include "model/CloudCorrectionProviding.h"
#include "correction/toast/CorrectionToastController.h"
#include "correction/toast/CorrectionToastScreens.h"
#include "FakeInputPermission.h"
#include "FakeSecretStore.h"
#include "platform/Aead.h"
#include "platform/Announcer.h"
#include "platform/ApplicationActivity.h"
#include "platform/DisplayOptions.h"
#include "platform/KeyboardLayout.h"
#include "platform/KeystrokePoster.h"
#include "platform/Pasteboard.h"
#include "platform/SecureInput.h"
#include "platform/SecureRandom.h"
#include "platform/Workspace.h"
#include "platform/linux/X11KeyEventSource.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace qorvel;
using namespace qorvel::test;

namespace {


// Fixes "teh" -> "the" at once, as the service would.
class TehProvider final : public CloudCorrectionProviding {
public:
    int calls = 0;
    QCoro::Task<std::optional<QorvelCorrectionResult>>
    correctText(QString text, CorrectionPipelineConfiguration configuration, CancelToken) override
    {
        ++calls;
        text.replace(QStringLiteral("teh"), QStringLiteral("the"));
        co_return QorvelCorrectionResult{text, std::nullopt, {configuration.cloudModel}, 0.0};
    }
};

// The real toast, with a note of what it was asked to show.
class NotingToast final : public CorrectionToastPresenting {
public:
    explicit NotingToast(CorrectionToastController &controller) : m_real(controller) {}
    QStringList calls;
    void showProcessing(std::optional<CorrectionWritingMode> mode) override
    {
        calls << QStringLiteral("processing");
        m_real.showProcessing(mode);
    }
    void showSuccess(std::optional<QString> notice, std::optional<CorrectionWritingMode> mode) override
    {
        calls << QStringLiteral("success");
        m_real.showSuccess(notice, mode);
    }
    void showError(const QString &message) override
    {
        calls << QStringLiteral("error:") + message;
        m_real.showError(message);
    }
    void show(const QString &original, const QString &corrected, std::optional<QString> notice,
              std::optional<CorrectionWritingMode> mode) override
    {
        calls << QStringLiteral("preview:%1=>%2").arg(original, corrected);
        m_real.show(original, corrected, notice, mode);
    }
    void forceDismiss() override
    {
        calls << QStringLiteral("dismiss");
        m_real.forceDismiss();
    }

private:
    CorrectionToastControllerPresenter m_real;
};

void doubleTapRightControl()
{
    // Raw keycode 105: xdotool's "Control_R" also sends the left Control. Both taps from one xdotool,
    // so that starting a second process on a loaded machine cannot part them.
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100"), QStringLiteral("105"),
                     QStringLiteral("105")}));
}

} // namespace

class CorrectionEndToEndTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_folder;
    UserDefaults m_defaults;
    FakeSecretStore m_secrets;
    FakeInputPermission m_permission{true};
    TehProvider m_provider;
    X11KeyEventSource m_keys;
    CorrectionShortcutCapture m_shortcutCapture;
    ChromeAccessibilityReadiness m_readiness{Accessibility::system(), Workspace::system(), UptimeClock::system(),
                                             Sleeper::system(), m_defaults};
    std::unique_ptr<CorrectionToastController> m_controller;
    std::unique_ptr<NotingToast> m_toast;
    std::unique_ptr<QorvelCorrectionHistory> m_history;
    std::unique_ptr<GlobalCorrectionService> m_service;
    QStringList m_events;
    QList<CorrectionStatus> m_statuses;
    TargetApp m_target;

    void correctIn(const QString &field, const QString &text)
    {
        m_events.clear();
        m_statuses.clear();
        m_toast->calls.clear();
        QVERIFY(m_target.setText(field, text));
        QVERIFY(m_target.command("focus " + field.toUtf8()));
        QVERIFY(m_target.waitForFocus(field));
        QTest::qWait(150);
        doubleTapRightControl();
        QVERIFY2(spinUntil([&] { return !m_statuses.isEmpty() && m_statuses.last() != CorrectionStatus::processing; },
                      10000),
                 qPrintable(m_events.join(' ')));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        m_defaults.setString(QString(Preferences::correctionTriggerPreference.key),
                             CorrectionTriggerPreference::defaultTrigger().storageValue());
        m_defaults.setString(QString(Preferences::correctionTriggerActivation.key), QStringLiteral("doubleTap"));
        m_controller = std::make_unique<CorrectionToastController>(Sleeper::system(), UptimeClock::system(),
                                                                   m_defaults, DisplayOptions::system(),
                                                                   Announcer::system(), CorrectionToastScreens::system());
        m_toast = std::make_unique<NotingToast>(*m_controller);
        m_history = std::make_unique<QorvelCorrectionHistory>(m_defaults, m_secrets, Aead::system(),
                                                              SecureRandom::system(), WallClock::system(),
                                                              m_folder.path(), QStringLiteral("com.qorvel.e2e"));
        QorvelCorrectionHistory *history = m_history.get();
        ChromeAccessibilityReadiness *readiness = &m_readiness;
        GlobalCorrectionService::Dependencies deps{
            m_keys, ApplicationActivity::system(), m_permission, m_defaults, UptimeClock::system(),
            Sleeper::system(), *m_toast, Announcer::system(), KeyboardLayout::system(), SecureInput::system(),
            m_shortcutCapture,
            [this](QorvelDiagnosticEvent event, const std::optional<QUuid> &, const std::optional<QorvelDiagnosticDetails> &details) {
                m_events << rawValue(event) + (details && details->reason ? ":" + *details->reason : QString());
            },
            [history](const QString &original, const QString &corrected, const QList<CloudCorrectionModel> &models,
                      CorrectionWritingMode mode, const QUuid &entry) {
                return history->append(original, corrected, models, mode, entry);
            },
            [](const RunningApplication &) {},
            [] { return std::optional<QString>(); },
            [readiness](std::function<PhysicalKeyboardLayout()> layout) -> std::unique_ptr<TextTargetProviding> {
                return std::make_unique<TextInsertionEngine>(
                    std::move(layout),
                    TextInsertionEngine::Dependencies{Pasteboard::system(), Pasteboard::primarySelection(),
                                                      KeystrokePoster::system(),
                                                      KeyboardLayout::system(), Workspace::system(),
                                                      *readiness, SecureInput::system(),
                                                      Sleeper::system(), UptimeClock::system(),
                                                      qint32(QCoreApplication::applicationPid())});
            }};
        m_service = std::make_unique<GlobalCorrectionService>(
            m_provider, nullptr, nullptr, [this](CorrectionStatus status) { m_statuses << status; }, deps);
        QVERIFY(m_target.start());
        QVERIFY(m_service->startMonitoring());
    }

    void cleanupTestCase()
    {
        if (m_service)
            m_service->stopMonitoring();
    }

    void doubleTapCorrectsTheEditor()
    {
        QGuiApplication::clipboard()->setText(QStringLiteral("clipboard before"));
        QVERIFY(spinUntil([] { return QGuiApplication::clipboard()->text() == QLatin1String("clipboard before"); }));

        correctIn(QStringLiteral("editor"), QStringLiteral("teh cat"));
        QVERIFY(m_target.waitForText(QStringLiteral("editor"), QStringLiteral("the cat")));
        QCOMPARE(m_statuses, (QList<CorrectionStatus>{CorrectionStatus::processing, CorrectionStatus::success}));
        QCOMPARE(m_events, (QStringList{"correction_started", "correction_succeeded"}));
        QCOMPARE(m_toast->calls, (QStringList{"processing", "preview:teh cat=>the cat"}));
        QCOMPARE(m_provider.calls, 1);

        QWidget *toast = m_controller->window();
        QVERIFY(toast);
        QTest::qWait(400); // let the slide-in finish before the picture
        test::saveScreenshot(toast, QStringLiteral("correction_end_to_end_preview"));
        if (QTest::currentTestFailed())
            return;

        const auto entries = m_history->load();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().originalText, QStringLiteral("teh cat"));
        QCOMPARE(entries.first().correctedText, QStringLiteral("the cat"));

        // The restore is scheduled after the paste; the clipboard ends as it was.
        QVERIFY(spinUntil([] { return QGuiApplication::clipboard()->text() == QLatin1String("clipboard before"); }, 15000));
    }

    void passwordFieldIsRefused()
    {
        const int before = m_provider.calls;
        correctIn(QStringLiteral("password"), QStringLiteral("teh secret"));
        const QString sentence = UserFacingErrorCatalog::correction(
            UserFacingErrorCatalog::CorrectionFailure::secureTextField());
        QCOMPARE(m_statuses, (QList<CorrectionStatus>{CorrectionStatus::processing, CorrectionStatus::error}));
        QCOMPARE(m_events, (QStringList{"correction_started", "correction_capture_unavailable:secure_field"}));
        QCOMPARE(m_toast->calls, (QStringList{"processing", "error:" + sentence}));
        QCOMPARE(m_provider.calls, before);
        QTest::qWait(300);
        QCOMPARE(m_target.text(QStringLiteral("password")), QStringLiteral("teh secret"));
        QCOMPARE(m_history->load().size(), 1);
    }
};

QTEST_MAIN(CorrectionEndToEndTest)
#include "tst_correction_end_to_end.moc"
