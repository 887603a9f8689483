#include "accounts/QorvelEmailConfirmationLink.h"
#include "accounts/QorvelOAuthPKCE.h"
#include "accounts/QorvelOAuthPresenter.h"
#include "accounts/QorvelVPSOAuthCallback.h"
#include "core/MainBundle.h"

#include <QTest>

using namespace qorvel;

class TestCallbackRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { m_bundle = MainBundle::shared(); }
    void cleanup() { MainBundle::setShared(m_bundle); }

    // Browser sign-in callbacks: the PKCE rule of production builds and the test backend's exact rule.
    void oauthCallbacks_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("pkce");
        QTest::addColumn<bool>("vps");
        QTest::newRow("production callback") << "qorvel://auth/callback?code=abc" << true << false;
        QTest::newRow("capital scheme and host") << "QORVEL://AUTH/callback?code=abc" << true << false;
        QTest::newRow("capital path") << "qorvel://auth/Callback?code=abc" << false << false;
        QTest::newRow("trailing slash") << "qorvel://auth/callback/" << false << false;
        QTest::newRow("fragment") << "qorvel://auth/callback#code=abc" << true << false;
        QTest::newRow("user and port") << "qorvel://user@auth:99/callback" << true << false;
        QTest::newRow("other host") << "qorvel://evil/callback" << false << false;
        QTest::newRow("no host") << "qorvel:/callback" << false << false;
        QTest::newRow("no scheme") << "//auth/callback" << false << false;
        QTest::newRow("test backend callback") << "qorvelvps://auth/callback?code=a&state=s" << false << true;
        QTest::newRow("test backend, fragment") << "qorvelvps://auth/callback?code=a#x" << false << false;
        QTest::newRow("test backend, empty fragment") << "qorvelvps://auth/callback#" << false << false;
        QTest::newRow("test backend, port") << "qorvelvps://auth:8080/callback" << false << false;
        QTest::newRow("test backend, user") << "qorvelvps://user@auth/callback" << false << false;
        QTest::newRow("test backend, user and password") << "qorvelvps://u:p@auth/callback" << false << false;
        QTest::newRow("test backend, capital path") << "qorvelvps://auth/CALLBACK" << false << false;
    }
    void oauthCallbacks()
    {
        QFETCH(QString, url);
        QFETCH(bool, pkce);
        QFETCH(bool, vps);
        QCOMPARE(QorvelOAuthPKCE::isExpectedCallback(QUrl(url), QStringLiteral("qorvel")), pkce);
        QCOMPARE(QorvelVPSOAuth::isExpectedCallback(QUrl(url)), vps);

        QorvelRuntimeConfiguration production;
        production.buildChannel = QStringLiteral("production");
        QorvelRuntimeConfiguration testBackend;
        testBackend.buildChannel = QStringLiteral("vps");
        QCOMPARE(QorvelOAuthPresenter::isBuildCallback(QUrl(url), production), pkce);
        QCOMPARE(QorvelOAuthPresenter::isBuildCallback(QUrl(url), testBackend), vps);
    }

    void presenterWithoutWaitingSignInTakesNothing()
    {
        QorvelOAuthPresenter presenter{QorvelOAuthPresenter::Dependencies{}};
        QVERIFY(!presenter.handleCallback(QUrl(QStringLiteral("qorvel://auth/callback?code=abc"))));
        QVERIFY(!presenter.handleCallback(QUrl(QStringLiteral("qorvel://elsewhere"))));
    }

    void emailConfirmationLinks_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<bool>("expected");
        QTest::newRow("bare") << "qorvel://email-confirmed" << "qorvel" << true;
        QTest::newRow("slash") << "qorvel://email-confirmed/" << "qorvel" << true;
        QTest::newRow("capitals, query and fragment") << "QORVEL://Email-Confirmed?type=signup#x" << "qorvel" << true;
        QTest::newRow("port is not examined") << "qorvel://email-confirmed:5/" << "qorvel" << true;
        QTest::newRow("test backend scheme") << "qorvelvps://email-confirmed" << "qorvelvps" << true;
        QTest::newRow("scheme of the other build") << "qorvelvps://email-confirmed" << "qorvel" << false;
        QTest::newRow("path") << "qorvel://email-confirmed/next" << "qorvel" << false;
        QTest::newRow("user") << "qorvel://someone@email-confirmed" << "qorvel" << false;
        QTest::newRow("user and password") << "qorvel://a:b@email-confirmed" << "qorvel" << false;
        QTest::newRow("other host") << "qorvel://auth/callback" << "qorvel" << false;
        QTest::newRow("no host") << "qorvel:email-confirmed" << "qorvel" << false;
    }
    void emailConfirmationLinks()
    {
        QFETCH(QString, url);
        QFETCH(QString, scheme);
        QFETCH(bool, expected);
        QCOMPARE(QorvelEmailConfirmationLink::isExpectedCallback(QUrl(url), scheme), expected);
    }

private:
    MainBundle m_bundle;
};

QTEST_MAIN(TestCallbackRules)
#include "tst_callback_rules.moc"
