#include "foundation/QorvelUpdater.h"

#include "core/Preferences.h"

#include "core/Logging.h"
#include "foundation/SparkleAppcastFeed.h"
#include "foundation/SparkleVersionComparator.h"
#include "model/UserFacingErrorCatalog.h"

#include <QCoreApplication>

namespace qorvel {

namespace {

using UpdateFailure = UserFacingErrorCatalog::UpdateFailure;

const QLoggingCategory &updaterLog()
{
    return logCategory("Updater");
}
} // namespace

QorvelUpdater::QorvelUpdater(Collaborators collaborators, QObject *parent)
    : QObject(parent)
    , m_c(std::move(collaborators))
{
    // Test builds never update themselves.
    if (m_c.configuration.isTestBuild())
        return;
    m_isConfigured = hasValidSparkleConfiguration(*m_c.bundle);
    if (!m_isConfigured)
        return;
    m_feed = m_c.makeFeed(QUrl(m_c.bundle->string(QStringLiteral("SUFeedURL")).value_or(QString()).trimmed()),
                          m_c.bundle->string(QStringLiteral("SUPublicEDKey")).value_or(QString()));
    setAutomaticallyChecksForUpdates(updaterAutomaticChecks());
    setAutomaticallyDownloadsUpdates(updaterAutomaticDownloads());
    connect(m_c.defaults, &UserDefaults::changed, this, &QorvelUpdater::onDefaultsChanged);
    if (Preferences::onboardingCompletedVersion.read(*m_c.defaults) >= 1)
        startAfterOnboarding();
}

QorvelUpdater::~QorvelUpdater()
{
    m_schedule.cancel();
    m_lifetime.cancel();
}

bool QorvelUpdater::isPlaceholder(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() || trimmed.contains(QStringLiteral("REPLACE_WITH"))
        || trimmed.contains(QStringLiteral("$("));
}

bool QorvelUpdater::hasValidSparkleConfiguration(const MainBundle &bundle)
{
    const auto feed = bundle.string(QStringLiteral("SUFeedURL"));
    const auto key = bundle.string(QStringLiteral("SUPublicEDKey"));
    if (!feed || !key || isPlaceholder(*feed) || isPlaceholder(*key))
        return false;
    // The feed decides what the user is offered: only an https URL is accepted.
    return SparkleAppcastFeed::isAcceptableFeedURL(QUrl(feed->trimmed(), QUrl::StrictMode));
}

bool QorvelUpdater::updaterAutomaticChecks() const
{
    if (auto stored = Preferences::updaterAutomaticChecks.stored(*m_c.defaults))
        return *stored;
    return m_c.bundle->boolean(Preferences::updaterAutomaticChecks.key).value_or(false);
}

bool QorvelUpdater::updaterAutomaticDownloads() const
{
    if (auto stored = Preferences::updaterAutomaticDownloads.stored(*m_c.defaults))
        return *stored;
    return m_c.bundle->boolean(Preferences::updaterAutomaticDownloads.key).value_or(false);
}

void QorvelUpdater::onDefaultsChanged(const QString &key)
{
    // The updater's own settings changed (by us or by anyone writing them): mirror them.
    if (key == Preferences::updaterAutomaticChecks.key)
        setAutomaticallyChecksForUpdates(updaterAutomaticChecks());
    else if (key == Preferences::updaterAutomaticDownloads.key)
        setAutomaticallyDownloadsUpdates(updaterAutomaticDownloads());
}

void QorvelUpdater::setAutomaticallyChecksForUpdates(bool value)
{
    const bool changed = value != m_automaticallyChecksForUpdates;
    if (changed) {
        m_automaticallyChecksForUpdates = value;
        Q_EMIT automaticallyChecksForUpdatesChanged(value);
    }
    if (m_feed && updaterAutomaticChecks() != value)
        Preferences::updaterAutomaticChecks.write(*m_c.defaults, value);
    if (changed)
        reschedule();
}

void QorvelUpdater::setAutomaticallyDownloadsUpdates(bool value)
{
    // Kept as a preference only: nothing is ever installed on Linux.
    if (value != m_automaticallyDownloadsUpdates) {
        m_automaticallyDownloadsUpdates = value;
        Q_EMIT automaticallyDownloadsUpdatesChanged(value);
    }
    if (m_feed && updaterAutomaticDownloads() != value)
        Preferences::updaterAutomaticDownloads.write(*m_c.defaults, value);
}

void QorvelUpdater::setCanCheckForUpdates(bool value)
{
    if (value == m_canCheckForUpdates)
        return;
    m_canCheckForUpdates = value;
    Q_EMIT canCheckForUpdatesChanged(value);
}

void QorvelUpdater::setBusy(bool busy)
{
    m_busy = busy;
    setCanCheckForUpdates(m_hasStarted && !m_busy);
}

void QorvelUpdater::setAvailable(std::optional<UpdateFeedItem> item)
{
    m_availableItem = std::move(item);
    const QString version = m_availableItem ? m_availableItem->displayVersion : QString();
    if (version == m_availableVersion)
        return;
    m_availableVersion = version;
    Q_EMIT availableVersionChanged(version);
}

void QorvelUpdater::startAfterOnboarding()
{
    if (m_hasStarted || !m_feed)
        return;
    m_hasStarted = true;
    setBusy(false);
    reschedule();
}

void QorvelUpdater::applyOnboardingPreferences(bool checkAutomatically, bool installAutomatically)
{
    const bool install = checkAutomatically && installAutomatically;
    if (m_feed) {
        Preferences::updaterAutomaticChecks.write(*m_c.defaults, checkAutomatically);
        Preferences::updaterAutomaticDownloads.write(*m_c.defaults, install);
    }
    setAutomaticallyChecksForUpdates(checkAutomatically);
    setAutomaticallyDownloadsUpdates(install);
}

void QorvelUpdater::checkForUpdates()
{
    m_c.recordEvent(QorvelDiagnosticEvent::updateCheckRequested);
    // Not started yet, or a check is already running: that one's outcome stands.
    if (!m_feed || !m_canCheckForUpdates)
        return;
    // Before the check: a feed that answers at once finishes it within this call.
    Q_EMIT updateCheckStarted();
    performCheck(this, CheckKind::explicitCheck);
}

void QorvelUpdater::refreshUpdateAvailability()
{
    if (!m_hasStarted || !m_feed || m_busy)
        return;
    const QDateTime now = m_c.clock->now();
    if (m_lastInformationCheck) {
        const qint64 elapsed = m_lastInformationCheck->msecsTo(now);
        // A date ahead of now (the clock was set back) does not hold probes off.
        if (elapsed >= 0 && elapsed < qint64(probeInterval * 1000))
            return;
    }
    m_lastInformationCheck = now;
    performCheck(this, CheckKind::probe);
}

void QorvelUpdater::skipAvailableVersion()
{
    if (!m_availableItem)
        return;
    Preferences::updaterSkippedVersion.write(*m_c.defaults, m_availableItem->version);
    setAvailable(std::nullopt);
}

bool QorvelUpdater::openAvailableUpdatePage()
{
    if (!m_availableItem)
        return false;
    const QUrl &page = m_availableItem->pageURL;
    if (page.scheme() != u"https" || page.host().isEmpty())
        return false;
    return m_c.urlOpener->open(page);
}

QCoro::Task<void> QorvelUpdater::performCheck(QPointer<QorvelUpdater> self, CheckKind kind)
{
    // Keeps the feed alive through the read even if the updater goes away.
    std::shared_ptr<UpdateFeed> feed = self->m_feed;
    const CancelToken token = self->m_lifetime;
    self->setBusy(true);
    std::optional<UpdateFeedReport> report;
    std::optional<UpdateFeedError> failure;
    try {
        report = co_await feed->read(token);
    } catch (const UpdateFeedError &error) {
        failure = error;
    } catch (const CancellationError &) {
        co_return;
    } catch (const std::exception &error) {
        qCWarning(updaterLog) << "Update check failed:" << error.what();
        failure = UpdateFeedError(UpdateFeedError::Kind::network);
    }
    if (!self || token.isCancelled())
        co_return;
    self->setBusy(false);

    if (failure) {
        // Quiet and scheduled checks fail silently; only the log and an explicit check say so.
        qCWarning(updaterLog) << "Update check failed:" << failure->what();
        if (kind == CheckKind::explicitCheck)
            Q_EMIT self->updateCheckFinished({UpdateCheckResult::Kind::failed, {}, failureMessage(*failure)});
        co_return;
    }
    if (kind != CheckKind::probe)
        Preferences::updaterLastCheckTime.write(*self->m_c.defaults,
                                                self->m_c.clock->now().toUTC().toString(Qt::ISODateWithMs));

    const QString current = self->m_c.bundle->string(QStringLiteral("CFBundleVersion")).value_or(QString());
    const std::optional<UpdateFeedItem> &newest = report->newest;
    const bool newer = newest && SparkleVersionComparator::compare(newest->version, current) > 0;
    // A skipped version is offered again only when the user asks, or once a newer one appears.
    const QString skipped = Preferences::updaterSkippedVersion.read(*self->m_c.defaults);
    const bool skippedHere = newer && kind != CheckKind::explicitCheck && !skipped.isEmpty()
        && SparkleVersionComparator::compare(newest->version, skipped) <= 0;
    self->setAvailable(newer && !skippedHere ? newest : std::nullopt);
    if (kind == CheckKind::explicitCheck)
        Q_EMIT self->updateCheckFinished(self->resultOf(*report, newer));
}

QCoro::Task<void> QorvelUpdater::runSchedule(QPointer<QorvelUpdater> self, CancelToken token)
{
    while (self && !token.isCancelled()) {
        Sleeper &sleeper = *self->m_c.sleeper;
        const bool ranOut = co_await sleeper.sleepUnlessCancelled(self->secondsUntilScheduledCheck(), token);
        if (!ranOut || !self)
            co_return;
        if (self->m_busy) {
            // Another check is running; look again shortly after it.
            co_await sleeper.sleepUnlessCancelled(60, token);
            continue;
        }
        co_await performCheck(self, CheckKind::scheduled);
        // A check that failed did not move the last check time: retry after an interval, not at once.
        if (self && self->secondsUntilScheduledCheck() <= 0)
            co_await sleeper.sleepUnlessCancelled(self->checkInterval(), token);
    }
}

void QorvelUpdater::reschedule()
{
    m_schedule.cancel();
    m_schedule = CancelToken();
    if (m_hasStarted && m_feed && m_automaticallyChecksForUpdates)
        runSchedule(this, m_schedule);
}

double QorvelUpdater::checkInterval() const
{
    const auto stored = m_c.bundle->integer(QStringLiteral("SUScheduledCheckInterval"));
    return std::max(minimumCheckInterval, stored ? double(*stored) : defaultCheckInterval);
}

double QorvelUpdater::secondsUntilScheduledCheck() const
{
    const auto stored = Preferences::updaterLastCheckTime.stored(*m_c.defaults);
    const QDateTime last = stored ? QDateTime::fromString(*stored, Qt::ISODateWithMs) : QDateTime();
    if (!last.isValid())
        return 0;
    const double elapsed = double(last.msecsTo(m_c.clock->now())) / 1000.0;
    if (elapsed < 0)
        return 0; // the clock was set back: check now rather than wait for it
    return std::max(0.0, checkInterval() - elapsed);
}

QString QorvelUpdater::displayName() const
{
    if (auto name = m_c.bundle->string(QStringLiteral("CFBundleDisplayName")))
        return *name;
    return m_c.bundle->string(QStringLiteral("CFBundleName")).value_or(QStringLiteral("Qorvel"));
}

UpdateCheckResult QorvelUpdater::resultOf(const UpdateFeedReport &report, bool newerFound) const
{
    const QString current = m_c.bundle->string(QStringLiteral("CFBundleVersion")).value_or(QString());
    const QString currentDisplay = m_c.bundle->string(QStringLiteral("CFBundleShortVersionString")).value_or(current);
    if (newerFound) {
        return {UpdateCheckResult::Kind::updateAvailable, report.newest->displayVersion,
                displayName() + QLatin1Char(' ') + report.newest->displayVersion + QStringLiteral(" is now available—you have ")
                    + currentDisplay + QLatin1Char('.')};
    }
    // A newer release that failed its checks is an error, not "up to date".
    if (!report.newestRefusedVersion.isEmpty()
        && SparkleVersionComparator::compare(report.newestRefusedVersion, current) > 0) {
        return {UpdateCheckResult::Kind::failed, {}, UserFacingErrorCatalog::update(UpdateFailure::improperlySigned)};
    }
    return {UpdateCheckResult::Kind::upToDate, {},
            displayName() + QLatin1Char(' ') + currentDisplay + QStringLiteral(" is currently the newest version available.")};
}

QString QorvelUpdater::failureMessage(const UpdateFeedError &error)
{
    switch (error.kind()) {
    case UpdateFeedError::Kind::malformed:
        return UserFacingErrorCatalog::update(UpdateFailure::malformedFeed);
    case UpdateFeedError::Kind::invalidPublicKey:
        return UserFacingErrorCatalog::update(UpdateFailure::improperlySigned);
    case UpdateFeedError::Kind::insecureFeedURL:
    case UpdateFeedError::Kind::network:
    case UpdateFeedError::Kind::httpStatus:
    case UpdateFeedError::Kind::tooLarge:
        break;
    }
    return UserFacingErrorCatalog::update(UpdateFailure::retrievalFailed);
}

} // namespace qorvel
