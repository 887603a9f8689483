#pragma once

#include "core/CancelToken.h"
#include "core/Clock.h"
#include "core/MainBundle.h"
#include "core/Sleeper.h"
#include "core/UserDefaults.h"
#include "foundation/QorvelDiagnosticEvent.h"
#include "foundation/QorvelRuntimeConfiguration.h"
#include "platform/UpdateFeed.h"
#include "platform/UrlOpener.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace qorvel {

// The outcome of an explicit check, for the window that shows it.
struct UpdateCheckResult {
    enum class Kind { updateAvailable, upToDate, failed };
    Kind kind = Kind::upToDate;
    // The display version found (updateAvailable only).
    QString version;
    // The sentence to show.
    QString message;
};

// Update checks for the whole application. On Linux updating is check-only: the release feed is read
// and verified, the newest version is announced, and its page opens in the browser; nothing is
// downloaded or installed, whatever the automatic-installation preference says.
//
// Updating is configured only outside test builds and when "SUFeedURL" (https) and "SUPublicEDKey"
// are real values. The updater starts once onboarding is complete; it then checks on a schedule
// while automatic checks are on, and on request.
class QorvelUpdater : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(bool isConfigured READ isConfigured CONSTANT)
    Q_PROPERTY(QString availableVersion READ availableVersion NOTIFY availableVersionChanged)
    Q_PROPERTY(bool automaticallyDownloadsUpdates READ automaticallyDownloadsUpdates
                   WRITE setAutomaticallyDownloadsUpdates NOTIFY automaticallyDownloadsUpdatesChanged)
    Q_PROPERTY(bool automaticallyChecksForUpdates READ automaticallyChecksForUpdates
                   WRITE setAutomaticallyChecksForUpdates NOTIFY automaticallyChecksForUpdatesChanged)
public:
    static constexpr double defaultCheckInterval = 86400;
    static constexpr double minimumCheckInterval = 3600;
    static constexpr double probeInterval = 3600;

    using FeedFactory = std::function<std::shared_ptr<UpdateFeed>(const QUrl &feedURL, const QString &publicKey)>;
    using RecordEvent = std::function<void(QorvelDiagnosticEvent)>;

    struct Collaborators {
        QorvelRuntimeConfiguration configuration;
        const MainBundle *bundle = nullptr;
        UserDefaults *defaults = nullptr;
        FeedFactory makeFeed;
        UrlOpener *urlOpener = nullptr;
        const WallClock *clock = nullptr;
        Sleeper *sleeper = nullptr;
        RecordEvent recordEvent;
    };

    explicit QorvelUpdater(Collaborators collaborators, QObject *parent = nullptr);
    ~QorvelUpdater() override;

    // The process-wide instance, made on first use from the running build.
    static QorvelUpdater &shared();

    // Whether `bundle` names a usable feed (absolute https URL) and a public key, neither a placeholder.
    static bool hasValidSparkleConfiguration(const MainBundle &bundle);

    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    bool isConfigured() const { return m_isConfigured; }
    QString availableVersion() const { return m_availableVersion; }
    bool automaticallyDownloadsUpdates() const { return m_automaticallyDownloadsUpdates; }
    bool automaticallyChecksForUpdates() const { return m_automaticallyChecksForUpdates; }
    bool hasStarted() const { return m_hasStarted; }

    void setAutomaticallyDownloadsUpdates(bool value);
    void setAutomaticallyChecksForUpdates(bool value);

    // Starts the updater once per process, when configured.
    void startAfterOnboarding();
    // The choices of onboarding's last step; automatic installation is kept only with automatic checks.
    void applyOnboardingPreferences(bool checkAutomatically, bool installAutomatically);
    // A quiet look for a newer version, at most once an hour; only `availableVersion` shows its result.
    void refreshUpdateAvailability();
    // The user's explicit check; its outcome arrives through `updateCheckFinished`.
    void checkForUpdates();

    // The user's answers to an offered update: skip this version (until a newer one appears), or
    // open its page in the browser (false when there is none or it could not be opened).
    void skipAvailableVersion();
    bool openAvailableUpdatePage();

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool value);
    void availableVersionChanged(const QString &value);
    void automaticallyDownloadsUpdatesChanged(bool value);
    void automaticallyChecksForUpdatesChanged(bool value);
    // An explicit check went out; `updateCheckFinished` follows.
    void updateCheckStarted();
    void updateCheckFinished(const qorvel::UpdateCheckResult &result);

private:
    enum class CheckKind { explicitCheck, scheduled, probe };

    static bool isPlaceholder(const QString &text);
    static QCoro::Task<void> performCheck(QPointer<QorvelUpdater> self, CheckKind kind);
    static QCoro::Task<void> runSchedule(QPointer<QorvelUpdater> self, CancelToken token);

    bool updaterAutomaticChecks() const;
    bool updaterAutomaticDownloads() const;
    void onDefaultsChanged(const QString &key);
    void setCanCheckForUpdates(bool value);
    void setAvailable(std::optional<UpdateFeedItem> item);
    void setBusy(bool busy);
    void reschedule();
    double secondsUntilScheduledCheck() const;
    double checkInterval() const;
    QString displayName() const;
    UpdateCheckResult resultOf(const UpdateFeedReport &report, bool newerFound) const;
    static QString failureMessage(const UpdateFeedError &error);

    // Observable state.
    bool m_canCheckForUpdates = false;
    bool m_isConfigured = false;
    QString m_availableVersion;
    bool m_automaticallyDownloadsUpdates = false;
    bool m_automaticallyChecksForUpdates = false;

    Collaborators m_c;
    // The "controller": present only when updating is configured.
    std::shared_ptr<UpdateFeed> m_feed;
    bool m_hasStarted = false;
    bool m_busy = false;
    std::optional<QDateTime> m_lastInformationCheck;
    std::optional<UpdateFeedItem> m_availableItem;
    CancelToken m_lifetime;
    CancelToken m_schedule;
};

} // namespace qorvel

Q_DECLARE_METATYPE(qorvel::UpdateCheckResult)
