#include "FakeUpdateFeed.h"

#include "FakeUrlOpener.h"
#include "VirtualTime.h"
#include "core/Preferences.h"
#include "foundation/QorvelUpdater.h"

#include <QSignalSpy>
#include <QTest>

using namespace qorvel;
using namespace qorvel::test;

Q_DECLARE_METATYPE(UpdateCheckResult::Kind)
Q_DECLARE_METATYPE(std::optional<UpdateFeedReport>)
Q_DECLARE_METATYPE(UpdateFeedError::Kind)

namespace {

const QString feedURL = QStringLiteral("https://updates.qorvel.example/appcast.xml");
const QString publicKey = QStringLiteral("y8aMCAqEuSP+fwLx6viX4Wb6fYTBd1pTB/UAwocGTmE=");

// Calendar time that moves with the virtual timeline.
class TimelineWallClock final : public WallClock {
public:
    explicit TimelineWallClock(const VirtualTime &time) : m_time(time), m_origin(time.now()) {}
    QDateTime now() const override
    {
        return QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC).addMSecs(qint64((m_time.now() - m_origin) * 1000));
    }

private:
    const VirtualTime &m_time;
    double m_origin;
};

QVariantMap bundleInfo(const QVariant &feed = feedURL, const QVariant &key = publicKey)
{
    QVariantMap info{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.qorvel.app")},
                     {QStringLiteral("CFBundleDisplayName"), QStringLiteral("Qorvel")},
                     {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.0")},
                     {QStringLiteral("CFBundleVersion"), QStringLiteral("10")}};
    if (feed.isValid())
        info.insert(QStringLiteral("SUFeedURL"), feed);
    if (key.isValid())
        info.insert(QStringLiteral("SUPublicEDKey"), key);
    return info;
}

struct Fixture {
    explicit Fixture(QVariantMap info = bundleInfo(), QString channel = QStringLiteral("production"))
        : bundle(std::move(info))
        , channel(std::move(channel))
    {
    }

    std::unique_ptr<QorvelUpdater> make()
    {
        QorvelRuntimeConfiguration configuration;
        configuration.bundleIdentifier = QStringLiteral("com.qorvel.app");
        configuration.buildChannel = channel;
        return std::make_unique<QorvelUpdater>(QorvelUpdater::Collaborators{
            configuration, &bundle, &defaults,
            [this](const QUrl &url, const QString &key) {
                madeFeeds.append({url, key});
                return feed;
            },
            &opener, &wall, &time, [this](QorvelDiagnosticEvent event) { events.append(event); }});
    }

    void completeOnboarding() { defaults.setInteger(QStringLiteral("qorvelOnboardingCompletedVersion"), 1); }

    MainBundle bundle;
    QString channel;
    UserDefaults defaults;
    std::shared_ptr<FakeUpdateFeed> feed = std::make_shared<FakeUpdateFeed>();
    FakeUrlOpener opener;
    VirtualTime time;
    TimelineWallClock wall{time};
    QList<QPair<QUrl, QString>> madeFeeds;
    QList<QorvelDiagnosticEvent> events;
};

} // namespace

class TestUpdater : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void configuration_data()
    {
        QTest::addColumn<QVariant>("feed");
        QTest::addColumn<QVariant>("key");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<bool>("configured");
        const QVariant feed = feedURL;
        const QVariant key = publicKey;
        const QString production = QStringLiteral("production");
        QTest::newRow("both keys set") << feed << key << production << true;
        QTest::newRow("key with surrounding space") << feed << QVariant(QStringLiteral(" k \n")) << production << true;
        QTest::newRow("test build") << feed << key << QStringLiteral("test") << false;
        QTest::newRow("vps build") << feed << key << QStringLiteral("vps") << false;
        QTest::newRow("no feed") << QVariant() << key << production << false;
        QTest::newRow("no key") << feed << QVariant() << production << false;
        QTest::newRow("feed is a build-setting reference")
            << QVariant(QStringLiteral("$(SPARKLE_FEED_URL)")) << key << production << false;
        QTest::newRow("feed holds a build-setting reference")
            << QVariant(QStringLiteral("https://$(HOST)/appcast.xml")) << key << production << false;
        QTest::newRow("key only spaces") << feed << QVariant(QStringLiteral("   ")) << production << false;
        QTest::newRow("key placeholder") << feed << QVariant(QStringLiteral("REPLACE_WITH_PUBLIC_KEY")) << production
                                         << false;
        QTest::newRow("feed over http") << QVariant(QStringLiteral("http://updates.qorvel.example/appcast.xml")) << key
                                        << production << false;
        QTest::newRow("feed not a URL") << QVariant(QStringLiteral("qorvel appcast")) << key << production << false;
        QTest::newRow("feed of another type") << QVariant(qint64(42)) << key << production << false;
    }
    void configuration()
    {
        QFETCH(QVariant, feed);
        QFETCH(QVariant, key);
        QFETCH(QString, channel);
        QFETCH(bool, configured);
        Fixture f(bundleInfo(feed, key), channel);
        f.completeOnboarding();
        auto updater = f.make();
        QCOMPARE(updater->isConfigured(), configured);
        QCOMPARE(updater->hasStarted(), configured);
        QCOMPARE(updater->canCheckForUpdates(), configured);
        QCOMPARE(f.madeFeeds.size(), configured ? 1 : 0);
        if (configured)
            QCOMPARE(f.madeFeeds.first().first, QUrl(feedURL));
    }

    void unconfiguredUpdaterOnlyRecordsChecks()
    {
        Fixture f(bundleInfo(), QStringLiteral("test"));
        f.completeOnboarding();
        auto updater = f.make();
        updater->startAfterOnboarding();
        updater->checkForUpdates();
        updater->refreshUpdateAvailability();
        QCOMPARE(f.events, QList<QorvelDiagnosticEvent>{QorvelDiagnosticEvent::updateCheckRequested});
        QCOMPARE(f.feed->reads, 0);
        QVERIFY(!updater->hasStarted());
        QVERIFY(!updater->canCheckForUpdates());

        updater->applyOnboardingPreferences(true, true);
        QVERIFY(updater->automaticallyChecksForUpdates());
        QVERIFY(updater->automaticallyDownloadsUpdates());
        QVERIFY(!f.defaults.contains(QString(Preferences::updaterAutomaticChecks.key)));
        QVERIFY(!f.defaults.contains(QString(Preferences::updaterAutomaticDownloads.key)));
        QVERIFY(updater->availableVersion().isEmpty());
    }

    void startsOnlyOnceOnboardingIsComplete()
    {
        Fixture f;
        auto updater = f.make();
        QVERIFY(updater->isConfigured());
        QVERIFY(!updater->hasStarted());
        QVERIFY(!updater->canCheckForUpdates());
        updater->checkForUpdates();
        updater->refreshUpdateAvailability();
        QCOMPARE(f.events.size(), 1);
        QCOMPARE(f.feed->reads, 0);

        QSignalSpy canCheck(updater.get(), &QorvelUpdater::canCheckForUpdatesChanged);
        updater->startAfterOnboarding();
        updater->startAfterOnboarding();
        QVERIFY(updater->hasStarted());
        QCOMPARE(canCheck.count(), 1);
        QCOMPARE(f.feed->reads, 0); // automatic checks are off: nothing runs by itself
    }

    void onboardingChoices_data()
    {
        QTest::addColumn<bool>("check");
        QTest::addColumn<bool>("install");
        QTest::addColumn<bool>("expectedInstall");
        QTest::newRow("both on") << true << true << true;
        QTest::newRow("checks only") << true << false << false;
        QTest::newRow("install without checks") << false << true << false;
        QTest::newRow("both off") << false << false << false;
    }
    void onboardingChoices()
    {
        QFETCH(bool, check);
        QFETCH(bool, install);
        QFETCH(bool, expectedInstall);
        Fixture f;
        f.defaults.setBool(QString(Preferences::updaterAutomaticChecks.key), !check);
        f.defaults.setBool(QString(Preferences::updaterAutomaticDownloads.key), !expectedInstall);
        auto updater = f.make();
        updater->applyOnboardingPreferences(check, install);
        QCOMPARE(updater->automaticallyChecksForUpdates(), check);
        QCOMPARE(updater->automaticallyDownloadsUpdates(), expectedInstall);
        QCOMPARE(f.defaults.boolValue(QString(Preferences::updaterAutomaticChecks.key)), std::optional<bool>(check));
        QCOMPARE(f.defaults.boolValue(QString(Preferences::updaterAutomaticDownloads.key)), std::optional<bool>(expectedInstall));
    }

    void settingsAreMirroredAndWrittenBack()
    {
        Fixture f;
        f.defaults.setBool(QString(Preferences::updaterAutomaticChecks.key), true);
        auto updater = f.make();
        QVERIFY(updater->automaticallyChecksForUpdates());
        QVERIFY(!updater->automaticallyDownloadsUpdates());

        QSignalSpy writes(&f.defaults, &UserDefaults::changed);
        updater->setAutomaticallyDownloadsUpdates(true);
        QCOMPARE(f.defaults.boolValue(QString(Preferences::updaterAutomaticDownloads.key)), std::optional<bool>(true));
        updater->setAutomaticallyDownloadsUpdates(true);
        QCOMPARE(writes.count(), 1); // the same value is not written again

        QSignalSpy checks(updater.get(), &QorvelUpdater::automaticallyChecksForUpdatesChanged);
        f.defaults.setBool(QString(Preferences::updaterAutomaticChecks.key), false);
        QVERIFY(!updater->automaticallyChecksForUpdates());
        QCOMPARE(checks.count(), 1);
        QCOMPARE(writes.count(), 2); // the mirrored value caused no write of its own
    }

    void explicitCheck_data()
    {
        QTest::addColumn<std::optional<UpdateFeedReport>>("report"); // empty: the feed fails
        QTest::addColumn<UpdateFeedError::Kind>("failure");
        QTest::addColumn<UpdateCheckResult::Kind>("kind");
        QTest::addColumn<QString>("available");
        QTest::addColumn<QString>("message");
        const auto item = [](const char *version, const char *shown) {
            return UpdateFeedItem{QString::fromLatin1(version), QString::fromLatin1(shown),
                                  QUrl(QStringLiteral("https://qorvel.example/download"))};
        };
        const auto none = UpdateFeedError::Kind::network;
        const QString upToDate = QStringLiteral("Qorvel 1.0 is currently the newest version available.");
        QTest::newRow("newer version") << std::optional(UpdateFeedReport{item("11", "1.1"), 0, {}}) << none
                                       << UpdateCheckResult::Kind::updateAvailable << "1.1"
                                       << QStringLiteral("Qorvel 1.1 is now available—you have 1.0.");
        QTest::newRow("same version") << std::optional(UpdateFeedReport{item("10", "1.0"), 0, {}}) << none
                                      << UpdateCheckResult::Kind::upToDate << "" << upToDate;
        QTest::newRow("older version") << std::optional(UpdateFeedReport{item("9", "0.9"), 0, {}}) << none
                                       << UpdateCheckResult::Kind::upToDate << "" << upToDate;
        QTest::newRow("empty feed") << std::optional(UpdateFeedReport{}) << none << UpdateCheckResult::Kind::upToDate
                                    << "" << upToDate;
        QTest::newRow("newer version refused")
            << std::optional(UpdateFeedReport{item("10", "1.0"), 1, QStringLiteral("12")}) << none
            << UpdateCheckResult::Kind::failed << ""
            << QStringLiteral("The update is improperly signed and could not be validated. Please try again later.");
        QTest::newRow("older version refused") << std::optional(UpdateFeedReport{std::nullopt, 1, QStringLiteral("9")})
                                               << none << UpdateCheckResult::Kind::upToDate << "" << upToDate;
        QTest::newRow("malformed feed") << std::optional<UpdateFeedReport>() << UpdateFeedError::Kind::malformed
                                        << UpdateCheckResult::Kind::failed << ""
                                        << QStringLiteral("An error occurred while parsing the update feed.");
        QTest::newRow("network failure")
            << std::optional<UpdateFeedReport>() << UpdateFeedError::Kind::network << UpdateCheckResult::Kind::failed
            << "" << QStringLiteral("An error occurred in retrieving update information. Please try again later.");
    }
    void explicitCheck()
    {
        QFETCH(std::optional<UpdateFeedReport>, report);
        QFETCH(UpdateFeedError::Kind, failure);
        QFETCH(UpdateCheckResult::Kind, kind);
        QFETCH(QString, available);
        QFETCH(QString, message);
        Fixture f;
        f.completeOnboarding();
        if (report)
            f.feed->answer(*report);
        else
            f.feed->fail(failure);
        auto updater = f.make();
        QSignalSpy finished(updater.get(), &QorvelUpdater::updateCheckFinished);
        updater->checkForUpdates();
        drainEvents();
        QCOMPARE(f.events, QList<QorvelDiagnosticEvent>{QorvelDiagnosticEvent::updateCheckRequested});
        QCOMPARE(f.feed->reads, 1);
        QCOMPARE(finished.count(), 1);
        const auto result = finished.first().first().value<UpdateCheckResult>();
        QCOMPARE(result.kind, kind);
        QCOMPARE(result.message, message);
        QCOMPARE(updater->availableVersion(), available);
        QVERIFY(updater->canCheckForUpdates());
        QCOMPARE(f.defaults.contains(QString(Preferences::updaterLastCheckTime.key)), report.has_value());
    }

    void quietProbeAtMostHourly()
    {
        Fixture f;
        f.completeOnboarding();
        f.feed->offer(QStringLiteral("11"), QStringLiteral("1.1"));
        auto updater = f.make();
        QSignalSpy finished(updater.get(), &QorvelUpdater::updateCheckFinished);
        updater->refreshUpdateAvailability();
        QCOMPARE(f.feed->reads, 1);
        QCOMPARE(updater->availableVersion(), QStringLiteral("1.1"));
        updater->refreshUpdateAvailability();
        f.time.advance(3599);
        updater->refreshUpdateAvailability();
        QCOMPARE(f.feed->reads, 1);

        // A later probe that finds nothing newer takes the badge away.
        f.feed->offer(QStringLiteral("10"), QStringLiteral("1.0"));
        f.time.advance(1);
        updater->refreshUpdateAvailability();
        QCOMPARE(f.feed->reads, 2);
        QVERIFY(updater->availableVersion().isEmpty());
        QCOMPARE(finished.count(), 0); // probes show nothing
        QVERIFY(!f.defaults.contains(QString(Preferences::updaterLastCheckTime.key)));
    }

    void noProbeWhileACheckRuns()
    {
        Fixture f;
        f.completeOnboarding();
        f.feed->offer(QStringLiteral("11"), QStringLiteral("1.1"));
        f.feed->setHeld(true);
        auto updater = f.make();
        updater->checkForUpdates();
        QVERIFY(!updater->canCheckForUpdates());
        updater->refreshUpdateAvailability();
        updater->checkForUpdates();
        QCOMPARE(f.feed->reads, 1);

        f.feed->release();
        drainEvents();
        QVERIFY(updater->canCheckForUpdates());
        QCOMPARE(updater->availableVersion(), QStringLiteral("1.1"));
        // The refused probe did not start the hour.
        updater->refreshUpdateAvailability();
        QCOMPARE(f.feed->reads, 2);
    }

    void skippedVersionReturnsOnlyWhenANewerOneAppears()
    {
        Fixture f;
        f.completeOnboarding();
        f.feed->offer(QStringLiteral("11"), QStringLiteral("1.1"));
        auto updater = f.make();
        updater->refreshUpdateAvailability();
        QCOMPARE(updater->availableVersion(), QStringLiteral("1.1"));

        updater->skipAvailableVersion();
        QVERIFY(updater->availableVersion().isEmpty());
        QCOMPARE(f.defaults.string(QString(Preferences::updaterSkippedVersion.key)), std::optional(QStringLiteral("11")));
        f.time.advance(3600);
        updater->refreshUpdateAvailability();
        QCOMPARE(f.feed->reads, 2);
        QVERIFY(updater->availableVersion().isEmpty());

        f.feed->offer(QStringLiteral("12"), QStringLiteral("1.2"));
        f.time.advance(3600);
        updater->refreshUpdateAvailability();
        QCOMPARE(updater->availableVersion(), QStringLiteral("1.2"));
    }

    void opensOnlyAnHttpsPage_data()
    {
        QTest::addColumn<QUrl>("page");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << QUrl(QStringLiteral("https://qorvel.example/download")) << true;
        QTest::newRow("http") << QUrl(QStringLiteral("http://qorvel.example/download")) << false;
        QTest::newRow("file") << QUrl(QStringLiteral("file:///tmp/Qorvel.tar.gz")) << false;
    }
    void opensOnlyAnHttpsPage()
    {
        QFETCH(QUrl, page);
        QFETCH(bool, opened);
        Fixture f;
        f.completeOnboarding();
        auto updater = f.make();
        QVERIFY(!updater->openAvailableUpdatePage()); // nothing offered yet
        f.feed->offer(QStringLiteral("11"), QStringLiteral("1.1"), page);
        updater->refreshUpdateAvailability();
        QCOMPARE(updater->openAvailableUpdatePage(), opened);
        QCOMPARE(f.opener.opened, opened ? QList<QUrl>{page} : QList<QUrl>{});
    }

    void scheduledChecksFollowTheSetting()
    {
        Fixture f;
        f.completeOnboarding();
        // Last checked an hour ago: the next check is due in 23 hours.
        f.defaults.setString(QString(Preferences::updaterLastCheckTime.key),
                             f.wall.now().addSecs(-3600).toString(Qt::ISODateWithMs));
        f.defaults.setBool(QString(Preferences::updaterAutomaticChecks.key), true);
        f.feed->offer(QStringLiteral("11"), QStringLiteral("1.1"));
        auto updater = f.make();
        QSignalSpy finished(updater.get(), &QorvelUpdater::updateCheckFinished);
        f.time.advance(82799);
        QCOMPARE(f.feed->reads, 0);
        f.time.advance(1);
        QCOMPARE(f.feed->reads, 1);
        QCOMPARE(updater->availableVersion(), QStringLiteral("1.1"));
        QCOMPARE(finished.count(), 0); // found in the background: only the badge shows it
        f.time.advance(86400);
        QCOMPARE(f.feed->reads, 2);

        updater->setAutomaticallyChecksForUpdates(false);
        drainEvents();
        QCOMPARE(f.time.pendingSleepers(), 0);
        f.time.advance(10 * 86400);
        QCOMPARE(f.feed->reads, 2);
    }

    void failedScheduledCheckWaitsAnInterval()
    {
        Fixture f;
        f.completeOnboarding();
        f.defaults.setBool(QString(Preferences::updaterAutomaticChecks.key), true);
        f.feed->fail(UpdateFeedError::Kind::network);
        auto updater = f.make();
        f.time.advance(0);
        QCOMPARE(f.feed->reads, 1);
        f.time.advance(86399);
        QCOMPARE(f.feed->reads, 1);
        f.time.advance(1);
        QCOMPARE(f.feed->reads, 2);
    }
};

QTEST_GUILESS_MAIN(TestUpdater)
#include "tst_updater.moc"
