#include "core/MainBundle.h"
#include "foundation/QorvelAppEnvironment.h"
#include "foundation/QorvelRuntimeConfiguration.h"

#include <QTest>

using namespace qorvel;

namespace {

const QString kProduction = QorvelRuntimeConfiguration::productionBundleIdentifier();

void useBundle(const QVariantMap &info) { MainBundle::setShared(MainBundle(info)); }

QString urlText(const std::optional<QUrl> &url) { return url ? url->toString(QUrl::FullyEncoded) : QStringLiteral("<none>"); }

QString allowedHost() { return QorvelRuntimeConfiguration::paymentOriginAllowList().value(0); }

} // namespace

class TestRuntimeConfiguration : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void allowListIsTwoHosts()
    {
        const QStringList hosts = QorvelRuntimeConfiguration::paymentOriginAllowList();
        QCOMPARE(hosts.size(), 2);
        for (const QString &host : hosts)
            QVERIFY(!host.isEmpty());
    }

    void currentReadsTheBundle_data()
    {
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<QString>("bundleIdentifier");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("proactiveKey");
        QTest::addColumn<bool>("vps");
        QTest::addColumn<bool>("test");
        QTest::addColumn<bool>("prototypeAuth");
        QTest::addColumn<bool>("proactive");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("sessionKey");

        const QString prodKey = QStringLiteral("qorvelSupabaseAuthSession");
        const QString selfHostedKey = QStringLiteral("qorvelSelfHostedSupabaseAuthSession");
        const QString ch = QStringLiteral("QorvelBuildChannel");
        const QString be = QStringLiteral("QorvelVPSAuthBackend");
        const QString id = QStringLiteral("CFBundleIdentifier");
        const QString pr = QStringLiteral("QorvelProactiveSessionRefresh");

        QTest::newRow("no keys") << QVariantMap{} << kProduction << "production" << "keycloak" << false
                                 << false << false << false << false << "Qorvel" << prodKey;
        QTest::newRow("unknown channel") << QVariantMap{{ch, "staging"}} << kProduction << "staging" << "keycloak"
                                         << false << false << false << false << false << "Qorvel" << prodKey;
        QTest::newRow("upper-case VPS") << QVariantMap{{ch, "VPS"}} << kProduction << "VPS" << "keycloak" << false
                                        << false << false << false << false << "Qorvel" << prodKey;
        QTest::newRow("channel not a string")
            << QVariantMap{{ch, qint64(3)}} << kProduction << "production" << "keycloak" << false << false << false
            << false << false << "Qorvel" << prodKey;
        QTest::newRow("identifier not a string")
            << QVariantMap{{id, qint64(3)}} << kProduction << "production" << "keycloak" << false << false << false
            << false << false << "Qorvel" << prodKey;
        QTest::newRow("channel test") << QVariantMap{{ch, "test"}} << kProduction << "test" << "keycloak" << false
                                      << false << true << false << false << "Qorvel Test" << prodKey;
        QTest::newRow("channel vps, foreign identifier")
            << QVariantMap{{ch, "vps"}, {id, "org.example.other"}} << "org.example.other" << "vps" << "keycloak"
            << false << true << true << true << true << "QorvelVPS" << prodKey;
        QTest::newRow(".vps identifier, production channel")
            << QVariantMap{{ch, "production"}, {id, kProduction + ".vps"}} << kProduction + ".vps" << "production"
            << "keycloak" << false << true << true << true << true << "QorvelVPS" << prodKey;
        QTest::newRow(".test identifier") << QVariantMap{{id, kProduction + ".test"}} << kProduction + ".test"
                                          << "production" << "keycloak" << false << false << true << false << false
                                          << "Qorvel Test" << prodKey;
        QTest::newRow("vps supabase") << QVariantMap{{ch, "vps"}, {be, "supabase"}} << kProduction << "vps"
                                      << "supabase" << false << true << true << false << true << "QorvelVPS"
                                      << selfHostedKey;
        QTest::newRow("vps Supabase (case)") << QVariantMap{{ch, "vps"}, {be, "Supabase"}} << kProduction << "vps"
                                             << "Supabase" << false << true << true << true << true << "QorvelVPS"
                                             << prodKey;
        QTest::newRow("production ignores backend")
            << QVariantMap{{be, "supabase"}} << kProduction << "production" << "supabase" << false << false << false
            << false << false << "Qorvel" << prodKey;
        QTest::newRow("proactive flag on") << QVariantMap{{pr, true}} << kProduction << "production" << "keycloak"
                                           << true << false << false << false << true << "Qorvel" << prodKey;
        QTest::newRow("proactive flag as string")
            << QVariantMap{{pr, "true"}} << kProduction << "production" << "keycloak" << false << false << false
            << false << false << "Qorvel" << prodKey;
        QTest::newRow("vps renews whatever the flag")
            << QVariantMap{{ch, "vps"}, {pr, false}} << kProduction << "vps" << "keycloak" << false << true << true
            << true << true << "QorvelVPS" << prodKey;
    }

    void currentReadsTheBundle()
    {
        QFETCH(QVariantMap, info);
        useBundle(info);
        const QorvelRuntimeConfiguration c = QorvelAppEnvironment::current();
        QTEST(c.bundleIdentifier, "bundleIdentifier");
        QTEST(c.buildChannel, "channel");
        QTEST(c.vpsAuthBackend, "backend");
        QTEST(c.proactiveSessionRefreshEnabled, "proactiveKey");
        QTEST(c.isVPSBuild(), "vps");
        QTEST(c.isTestBuild(), "test");
        QTEST(c.usesVPSPrototypeAuth(), "prototypeAuth");
        QTEST(c.usesProactiveSessionRefresh(), "proactive");
        QTEST(c.applicationSupportDirectoryName(), "folder");
        QTEST(c.authSessionStorageKey(), "sessionKey");
        // The desktop entry registers these: links of the other build are not this build's.
        QCOMPARE(c.linkScheme(), c.isVPSBuild() ? QStringLiteral("qorvelvps") : QStringLiteral("qorvel"));
        QCOMPARE(c.diagnosticsQueueLabel(), c.bundleIdentifier + ".diagnostics");
        QCOMPARE(c.localHistoryKeychainService(), c.bundleIdentifier + ".local-history");
    }

    void readAfreshAndComparedByEveryField()
    {
        useBundle({{QStringLiteral("QorvelBuildChannel"), QStringLiteral("test")}});
        const QorvelRuntimeConfiguration first = QorvelAppEnvironment::current();
        QCOMPARE(QorvelAppEnvironment::current(), first);

        useBundle({{QStringLiteral("QorvelBuildChannel"), QStringLiteral("vps")}});
        QVERIFY(QorvelAppEnvironment::current() != first);
        QVERIFY(QorvelAppEnvironment::current().isVPSBuild());

        QorvelRuntimeConfiguration other = first;
        other.proactiveSessionRefreshEnabled = true;
        QVERIFY(other != first);
        other = first;
        other.vpsAuthBackend = QStringLiteral("Keycloak");
        QVERIFY(other != first);
    }

    void versionTextFormatting_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two parts") << "1.4" << "27" << "Version 1.4.27";
        QTest::newRow("one part") << "2" << "5" << "Version 2.5";
        QTest::newRow("three parts") << "1.4.2" << "27" << "Version 1.4.2";
        QTest::newRow("empty build") << "1.4" << "" << "Version 1.4";
        QTest::newRow("empty pieces dropped") << "1..4" << "27" << "Version 1..4.27";
    }

    void versionTextFormatting()
    {
        QFETCH(QString, version);
        QFETCH(QString, build);
        QTEST(QorvelAppEnvironment::versionText(version, build), "expected");
    }

    void versionTextFromBundle_data()
    {
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<QString>("expected");
        const QString v = QStringLiteral("CFBundleShortVersionString");
        const QString b = QStringLiteral("CFBundleVersion");
        QTest::newRow("no keys") << QVariantMap{} << "Version 1.0";
        QTest::newRow("both") << QVariantMap{{v, "1.4"}, {b, "27"}} << "Version 1.4.27";
        QTest::newRow("build only") << QVariantMap{{b, "27"}} << "Version 1.0.27";
        QTest::newRow("mistyped") << QVariantMap{{v, 1.4}, {b, qint64(27)}} << "Version 1.0";
    }

    void versionTextFromBundle()
    {
        QFETCH(QVariantMap, info);
        useBundle(info);
        QTEST(QorvelAppEnvironment::versionText(), "expected");
    }

    void displayName_data()
    {
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<QString>("expected");
        const QString d = QStringLiteral("CFBundleDisplayName");
        const QString n = QStringLiteral("CFBundleName");
        QTest::newRow("display name wins") << QVariantMap{{d, "Shown"}, {n, "Name"}} << "Shown";
        QTest::newRow("empty display name") << QVariantMap{{d, ""}, {n, "Name"}} << "";
        QTest::newRow("bundle name") << QVariantMap{{n, "Name"}} << "Name";
        QTest::newRow("mistyped display name") << QVariantMap{{d, qint64(1)}, {n, "Name"}} << "Name";
        QTest::newRow("neither") << QVariantMap{} << "Qorvel";
    }

    void displayName()
    {
        QFETCH(QVariantMap, info);
        useBundle(info);
        QTEST(QorvelAppEnvironment::displayName(), "expected");
    }

    void paymentURL_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("correction"); // empty: absent
        QTest::addColumn<QVariant>("origin");    // invalid: absent
        QTest::addColumn<QString>("expected");

        const QString host = allowedHost();
        const QString secondHost = QorvelRuntimeConfiguration::paymentOriginAllowList().value(1);
        const QString https = QStringLiteral("https://") + host;
        const QString none = QStringLiteral("<none>");
        const QString checkout = https + QStringLiteral("/api/checkout");

        QTest::newRow("production strips query and fragment")
            << "production" << "keycloak" << "https://api.example.com/api/correct?x=1#frag" << QVariant()
            << "https://api.example.com/api/checkout";
        QTest::newRow("production keeps port and credentials")
            << "production" << "keycloak" << "https://u:p@api.example.com:8443/api/correct" << QVariant()
            << "https://u:p@api.example.com:8443/api/checkout";
        QTest::newRow("production without correction URL") << "production" << "supabase" << "" << QVariant(https)
                                                            << none;
        QTest::newRow("test build uses correction URL")
            << "test" << "supabase" << "https://api.example.com/api/correct" << QVariant(https)
            << "https://api.example.com/api/checkout";

        QTest::newRow("vps origin, empty path") << "vps" << "supabase" << "" << QVariant(https) << checkout;
        QTest::newRow("vps origin, root path") << "vps" << "supabase" << "" << QVariant(https + "/") << checkout;
        QTest::newRow("vps second allowed host")
            << "vps" << "supabase" << "" << QVariant("https://" + secondHost) << "https://" + secondHost + "/api/checkout";
        QTest::newRow("vps ignores correction URL")
            << "vps" << "supabase" << "https://api.example.com/api/correct" << QVariant() << none;
        QTest::newRow("vps http") << "vps" << "supabase" << "" << QVariant("http://" + host) << none;
        QTest::newRow("vps port") << "vps" << "supabase" << "" << QVariant(https + ":443") << none;
        QTest::newRow("vps port no entry names") << "vps" << "supabase" << "" << QVariant(https + ":8443") << none;
        QTest::newRow("vps other path") << "vps" << "supabase" << "" << QVariant(https + "/pay") << none;
        QTest::newRow("vps user") << "vps" << "supabase" << "" << QVariant("https://u@" + host) << none;
        QTest::newRow("vps user and password") << "vps" << "supabase" << "" << QVariant("https://u:p@" + host) << none;
        QTest::newRow("vps query") << "vps" << "supabase" << "" << QVariant(https + "/?a=1") << none;
        QTest::newRow("vps empty query") << "vps" << "supabase" << "" << QVariant(https + "/?") << none;
        QTest::newRow("vps fragment") << "vps" << "supabase" << "" << QVariant(https + "#x") << none;
        QTest::newRow("vps host off the list") << "vps" << "supabase" << "" << QVariant("https://evil.example")
                                               << none;
        QTest::newRow("vps allowed host as prefix")
            << "vps" << "supabase" << "" << QVariant(https + ".evil.example") << none;
        QTest::newRow("vps missing origin") << "vps" << "supabase" << "" << QVariant() << none;
        QTest::newRow("vps empty origin") << "vps" << "supabase" << "" << QVariant(QString()) << none;
        QTest::newRow("vps unparsable origin") << "vps" << "supabase" << "" << QVariant("https://pay host") << none;
        QTest::newRow("vps keycloak backend") << "vps" << "keycloak" << "" << QVariant(https) << none;
        QTest::newRow("vps Supabase backend") << "vps" << "Supabase" << "" << QVariant(https) << none;
    }

    void paymentURL()
    {
        QFETCH(QString, channel);
        QFETCH(QString, backend);
        QFETCH(QString, correction);
        QFETCH(QVariant, origin);
        QorvelRuntimeConfiguration c{kProduction, channel, backend, false};
        const std::optional<QUrl> correctionURL =
            correction.isEmpty() ? std::nullopt : std::optional<QUrl>(QUrl(correction));
        const std::optional<QString> configuredOrigin =
            origin.isValid() ? std::optional<QString>(origin.toString()) : std::nullopt;
        QTEST(urlText(c.paymentURL(correctionURL, configuredOrigin, QStringLiteral("/api/checkout"))), "expected");
    }
};

QTEST_GUILESS_MAIN(TestRuntimeConfiguration)
#include "tst_runtime_configuration.moc"
