#include "core/MainBundle.h"
#include "core/UserDefaults.h"
#include "foundation/QorvelRuntimeConfiguration.h"
#include "foundation/QorvelServiceEndpoints.h"
#include "foundation/QorvelVPSOAuth.h"

#include <QTest>
#include <QUrlQuery>

using namespace qorvel;
namespace E = qorvel::QorvelServiceEndpoints;

namespace {

const QString kChannel = QStringLiteral("QorvelBuildChannel");
const QString kBackend = QStringLiteral("QorvelVPSAuthBackend");
const QString kEndpoint = QStringLiteral("QorvelVPSEndpoint");
const QString kAuth = QStringLiteral("QorvelVPSAuthEndpoint");
const QString kOrigin = QStringLiteral("QorvelVPSPaymentOrigin");

void useBundle(const QVariantMap &info) { MainBundle::setShared(MainBundle(info)); }

QString urlText(const std::optional<QUrl> &url) { return url ? url->toString(QUrl::FullyEncoded) : QStringLiteral("<none>"); }

QString originHost() { return QorvelRuntimeConfiguration::paymentOriginAllowList().value(0); }

// A VPS build whose keys all hold usable values, to vary one at a time.
QVariantMap vpsBundle()
{
    return {{kChannel, QStringLiteral("vps")},
            {kBackend, QStringLiteral("supabase")},
            {kEndpoint, QStringLiteral("https://vps.example.net/api/correct")},
            {kAuth, QStringLiteral("https://auth.example.net:8443/realms/qorvel")},
            {kOrigin, QStringLiteral("https://") + originHost()}};
}

QVariantMap with(QVariantMap info, const QString &key, const QVariant &value)
{
    if (value.isValid())
        info.insert(key, value);
    else
        info.remove(key);
    return info;
}

} // namespace

class TestEndpoints : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void productionEndpointIsHttps()
    {
        const QUrl url(E::productionEndpoint(), QUrl::StrictMode);
        QVERIFY(url.isValid());
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        QVERIFY(!url.host().isEmpty());
    }

    // Test builds and production resolve alike; VPS keys are never read outside the VPS build.
    void builtInEndpointOutsideVPS_data()
    {
        QTest::addColumn<QVariantMap>("info");
        const QString prod = QorvelRuntimeConfiguration::productionBundleIdentifier();
        QTest::newRow("production") << QVariantMap{};
        QTest::newRow("test channel") << QVariantMap{{kChannel, "test"}};
        QTest::newRow("test identifier") << QVariantMap{{QStringLiteral("CFBundleIdentifier"), prod + ".test"}};
        QTest::newRow("VPS keys in a production build") << with(vpsBundle(), kChannel, "production");
        QTest::newRow("upper-case VPS channel") << with(vpsBundle(), kChannel, "VPS");
    }

    void builtInEndpointOutsideVPS()
    {
        QFETCH(QVariantMap, info);
        useBundle(info);
        const QUrl production(E::productionEndpoint());

        QCOMPARE(E::endpoint(), E::productionEndpoint());
        QCOMPARE(urlText(E::endpointURL()), production.toString(QUrl::FullyEncoded));
        QVERIFY(E::isConfigured());

        const auto auth = E::authURL();
        QVERIFY(auth);
        QCOMPARE(auth->scheme(), production.scheme());
        QCOMPARE(auth->host(), production.host());
        QCOMPARE(auth->path(), QStringLiteral("/api/auth"));
        QVERIFY(!auth->hasQuery() && !auth->hasFragment());

        const auto health = E::healthURL();
        QVERIFY(health);
        QCOMPARE(health->host(), production.host());
        QCOMPARE(health->path(), production.path());
        QCOMPARE(QUrlQuery(*health).queryItems(), (QList<QPair<QString, QString>>{{"action", "health"}}));

        const auto checkout = E::checkoutURL();
        QVERIFY(checkout);
        QCOMPARE(checkout->host(), production.host());
        QCOMPARE(checkout->path(), QStringLiteral("/api/checkout"));
        QVERIFY(!checkout->hasQuery() && !checkout->hasFragment());
    }

    void vpsResolution_data()
    {
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("endpointURL");
        QTest::addColumn<QString>("authURL");
        QTest::addColumn<QString>("healthURL");
        QTest::addColumn<QString>("checkoutURL");
        QTest::addColumn<bool>("configured");

        const QString none = QStringLiteral("<none>");
        const QString vps = QStringLiteral("https://vps.example.net/api/correct");
        const QString auth = QStringLiteral("https://auth.example.net:8443/realms/qorvel");
        const QString checkout = QStringLiteral("https://") + originHost() + QStringLiteral("/api/checkout");

        QTest::newRow("all keys") << vpsBundle() << vps << vps << auth << vps + "?action=health" << checkout << true;
        QTest::newRow("no endpoint") << with(vpsBundle(), kEndpoint, {}) << "" << none << auth << none << checkout
                                     << false;
        QTest::newRow("endpoint not a string") << with(vpsBundle(), kEndpoint, qint64(1)) << "" << none << auth
                                               << none << checkout << false;
        QTest::newRow("endpoint with query and fragment")
            << with(vpsBundle(), kEndpoint, vps + "?region=eu#top") << vps + "?region=eu#top"
            << vps + "?region=eu#top" << auth << vps + "?action=health" << checkout << true;
        QTest::newRow("endpoint text kept untrimmed")
            << with(vpsBundle(), kEndpoint, " https://vps example") << " https://vps example" << none << auth << none
            << checkout << false;
        QTest::newRow("local http endpoint") << with(vpsBundle(), kEndpoint, "http://127.0.0.1:8080/api/correct")
                                             << "http://127.0.0.1:8080/api/correct"
                                             << "http://127.0.0.1:8080/api/correct" << auth
                                             << "http://127.0.0.1:8080/api/correct?action=health" << checkout << true;
        QTest::newRow("no auth endpoint") << with(vpsBundle(), kAuth, {}) << vps << vps << none
                                          << vps + "?action=health" << checkout << true;
        QTest::newRow("prototype backend has no checkout")
            << with(vpsBundle(), kBackend, "keycloak") << vps << vps << auth << vps + "?action=health" << none << true;
        QTest::newRow("checkout ignores the endpoint")
            << with(vpsBundle(), kOrigin, {}) << vps << vps << auth << vps + "?action=health" << none << true;
    }

    void vpsResolution()
    {
        QFETCH(QVariantMap, info);
        useBundle(info);
        QTEST(E::endpoint(), "endpoint");
        QTEST(urlText(E::endpointURL()), "endpointURL");
        QTEST(urlText(E::authURL()), "authURL");
        QTEST(urlText(E::healthURL()), "healthURL");
        QTEST(urlText(E::checkoutURL()), "checkoutURL");
        QTEST(E::isConfigured(), "configured");
    }

    void configuredURL_data()
    {
        QTest::addColumn<QVariant>("value"); // invalid: key missing
        QTest::addColumn<QString>("expected");
        const QString none = QStringLiteral("<none>");
        QTest::newRow("port and path kept") << QVariant("https://id.example.net:8443/realms/q")
                                            << "https://id.example.net:8443/realms/q";
        QTest::newRow("bare host") << QVariant("https://id.example.net") << "https://id.example.net";
        QTest::newRow("http") << QVariant("http://id.example.net") << none;
        QTest::newRow("other scheme") << QVariant("ftp://id.example.net") << none;
        QTest::newRow("no host") << QVariant("https:///realms") << none;
        QTest::newRow("relative") << QVariant("/realms/q") << none;
        QTest::newRow("user") << QVariant("https://me@id.example.net") << none;
        QTest::newRow("user and password") << QVariant("https://me:pw@id.example.net") << none;
        QTest::newRow("query") << QVariant("https://id.example.net/?a=1") << none;
        QTest::newRow("empty query") << QVariant("https://id.example.net/?") << none;
        QTest::newRow("fragment") << QVariant("https://id.example.net/#x") << none;
        QTest::newRow("unparsable") << QVariant("https://id example") << none;
        QTest::newRow("empty") << QVariant(QString()) << none;
        QTest::newRow("not a string") << QVariant(true) << none;
        QTest::newRow("missing") << QVariant() << none;
    }

    void configuredURL()
    {
        QFETCH(QVariant, value);
        useBundle(with(QVariantMap{}, kAuth, value));
        QTEST(urlText(QorvelVPSOAuth::configuredURL(kAuth)), "expected");
    }

    void endpointCannotBeChanged_data()
    {
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<bool>("legacyRemoved");
        QTest::addColumn<bool>("configured");
        QTest::newRow("production") << QVariantMap{} << true << true;
        QTest::newRow("test build") << QVariantMap{{kChannel, "test"}} << true << true;
        QTest::newRow("vps with endpoint") << vpsBundle() << false << true;
        QTest::newRow("vps without endpoint") << with(vpsBundle(), kEndpoint, {}) << false << false;
    }

    void endpointCannotBeChanged()
    {
        QFETCH(QVariantMap, info);
        QFETCH(bool, legacyRemoved);
        useBundle(info);
        UserDefaults defaults;
        defaults.setString(QStringLiteral("qorvelCloudEndpoint"), QStringLiteral("https://old.example/api/correct"));
        const QString before = E::endpoint();

        E::setEndpoint(QStringLiteral("https://elsewhere.example/api/correct"), defaults);
        QCOMPARE(E::endpoint(), before);
        QCOMPARE(defaults.contains(QStringLiteral("qorvelCloudEndpoint")), !legacyRemoved);

        E::saveConfiguration(QStringLiteral("https://elsewhere.example/api/correct"), defaults);
        QCOMPARE(E::endpoint(), before);
        const auto configured = defaults.boolValue(QStringLiteral("qorvelCloudConfigured"));
        QVERIFY(configured.has_value());
        QTEST(*configured, "configured");
    }

    void clientVersion_data()
    {
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<QString>("expected");
        const QString v = QStringLiteral("CFBundleShortVersionString");
        const QString b = QStringLiteral("CFBundleVersion");
        QTest::newRow("both") << QVariantMap{{v, "1.4"}, {b, "27"}} << "1.4 (27)";
        QTest::newRow("none") << QVariantMap{} << "unknown (unknown)";
        QTest::newRow("mistyped build") << QVariantMap{{v, "1.4"}, {b, qint64(27)}} << "1.4 (unknown)";
    }

    void clientVersion()
    {
        QFETCH(QVariantMap, info);
        useBundle(info);
        QTEST(E::clientVersion(), "expected");
    }
};

QTEST_GUILESS_MAIN(TestEndpoints)
#include "tst_endpoints.moc"
