#include "accounts/QorvelAuthenticatorCode.h"
#include "accounts/QorvelGoogleReauthenticationContract.h"
#include "accounts/QorvelOAuthError.h"
#include "accounts/QorvelOAuthPKCE.h"
#include "accounts/QorvelReauthenticationProof.h"
#include "accounts/QorvelVPSOAuthCallback.h"
#include "fakes/FakeSecureRandom.h"
#include "platform/SecureRandom.h"

#include <QTest>

using namespace qorvel;
using qorvel::test::FakeSecureRandom;
using Case = QorvelOAuthError::Case;

namespace {

// The outcome of a code extraction: the code, or the error's name.
template <typename F> QString outcome(F extract)
{
    try {
        return QStringLiteral("code:") + extract();
    } catch (const QorvelOAuthError &error) {
        switch (error.value()) {
        case Case::invalidCallback: return QStringLiteral("invalidCallback");
        case Case::providerRejected: return QStringLiteral("providerRejected");
        default: return QStringLiteral("other");
        }
    }
}

class FailingRandom final : public SecureRandom {
public:
    std::optional<QByteArray> bytes(int) override { return std::nullopt; }
};

const QString state = QStringLiteral("s").repeated(43);
const QString challenge = QStringLiteral("c").repeated(43);

QString authorizationURL(const QString &base, const QString &extra = {})
{
    return base + QStringLiteral("/protocol/openid-connect/auth?client_id=qorvelvps-native"
                                 "&redirect_uri=qorvelvps%3A%2F%2Fauth%2Fcallback&response_type=code&state=")
        + state + QStringLiteral("&code_challenge=") + challenge + QStringLiteral("&code_challenge_method=S256") + extra;
}

} // namespace

class TestBrowserAuthRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pkceValues()
    {
        FakeSecureRandom random;
        const QorvelOAuthPKCE pkce = QorvelOAuthPKCE::make(random);
        QCOMPARE(pkce.codeVerifier.size(), 43);
        QCOMPARE(pkce.codeChallenge.size(), 43);
        QVERIFY(pkce.codeVerifier != QorvelOAuthPKCE::make(random).codeVerifier);
        // RFC 7636, appendix B.
        QCOMPARE(QorvelOAuthPKCE::challenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
                 QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
        FailingRandom failing;
        try {
            QorvelOAuthPKCE::make(failing);
            QFAIL("a failing generator must not give a verifier");
        } catch (const QorvelOAuthError &error) {
            QCOMPARE(error.value(), Case::secureRandomUnavailable);
        }
    }

    void pkceCode_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        const QString base = QStringLiteral("qorvel://auth/callback");
        QTest::newRow("code") << base + "?code=abc" << "code:abc";
        QTest::newRow("first of two codes") << base + "?code=one&code=two" << "code:one";
        QTest::newRow("empty error ignored") << base + "?error=&code=abc" << "code:abc";
        QTest::newRow("error in query") << base + "?error=access_denied&code=abc" << "providerRejected";
        QTest::newRow("error only in fragment") << base + "?code=abc#error=denied" << "providerRejected";
        QTest::newRow("code only in fragment") << base + "#code=abc" << "invalidCallback";
        QTest::newRow("empty code") << base + "?code=" << "invalidCallback";
        QTest::newRow("2048 characters") << base + "?code=" + QString(2048, 'a') << "code:" + QString(2048, 'a');
        QTest::newRow("2049 characters") << base + "?code=" + QString(2049, 'a') << "invalidCallback";
        QTest::newRow("percent-encoded code") << base + "?code=a%2Fb" << "code:a/b";
        QTest::newRow("other scheme") << "qorvelvps://auth/callback?code=abc" << "invalidCallback";
        QTest::newRow("other path") << "qorvel://auth/back?code=abc" << "invalidCallback";
    }
    void pkceCode()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        const QorvelOAuthPKCE pkce;
        QCOMPARE(outcome([&] { return pkce.authorizationCode(QUrl(url), QStringLiteral("qorvel")); }), expected);
    }

    void vpsCode_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("expected");
        QTest::newRow("code and state") << "?code=abc&state=" + state << "code:abc";
        QTest::newRow("wrong state") << "?code=abc&state=other" << "invalidCallback";
        QTest::newRow("two states") << "?code=abc&state=" + state + "&state=" + state << "invalidCallback";
        QTest::newRow("state without value") << "?code=abc&state" << "invalidCallback";
        QTest::newRow("error with wrong state") << "?error=denied&state=other" << "invalidCallback";
        QTest::newRow("error without value") << "?error&state=" + state << "providerRejected";
        QTest::newRow("two codes") << "?code=a&code=b&state=" + state << "invalidCallback";
        QTest::newRow("4096 characters") << "?state=" + state + "&code=" + QString(4096, 'a') << "code:" + QString(4096, 'a');
        QTest::newRow("4097 characters") << "?state=" + state + "&code=" + QString(4097, 'a') << "invalidCallback";
        QTest::newRow("no query") << "" << "invalidCallback";
    }
    void vpsCode()
    {
        QFETCH(QString, query);
        QFETCH(QString, expected);
        const QUrl url(QStringLiteral("qorvelvps://auth/callback") + query);
        QCOMPARE(outcome([&] { return QorvelVPSOAuth::authorizationCode(url, state); }), expected);
        QCOMPARE(outcome([&] { return QorvelVPSOAuth::authorizationCode(url, QString()); }),
                 QStringLiteral("invalidCallback"));
    }

    void authorizationURLs_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        const QString issuer = QStringLiteral("https://id.example:8443/realms/qorvelvps");
        QTest::newRow("issuer's page") << authorizationURL(issuer) << true;
        QTest::newRow("extra scope and nonce") << authorizationURL(issuer, "&scope=openid&nonce=n") << true;
        QTest::newRow("client id twice") << authorizationURL(issuer, "&client_id=qorvelvps-native") << false;
        QTest::newRow("path without the issuer's") << authorizationURL("https://id.example:8443") << false;
        QTest::newRow("other host") << authorizationURL("https://evil.example:8443/realms/qorvelvps") << false;
        QTest::newRow("other port") << authorizationURL("https://id.example/realms/qorvelvps") << false;
        QTest::newRow("plain http") << authorizationURL("http://id.example:8443/realms/qorvelvps") << false;
        QTest::newRow("fragment") << authorizationURL(issuer, "#x") << false;
        QTest::newRow("user") << authorizationURL("https://u@id.example:8443/realms/qorvelvps") << false;
        QTest::newRow("other state") << QString(authorizationURL(issuer)).replace(state, "x" + state.mid(1)) << false;
        QTest::newRow("plain method")
            << QString(authorizationURL(issuer)).replace("method=S256", "method=plain") << false;
    }
    void authorizationURLs()
    {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        const QUrl issuer(QStringLiteral("https://id.example:8443/realms/qorvelvps"));
        QCOMPARE(QorvelVPSOAuth::acceptsAuthorizationURL(QUrl(url), issuer, state, challenge), accepted);
    }

    void proofsAndCodes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("proof");
        QTest::addColumn<QString>("code"); // the normalised authenticator code, "-" for none
        QTest::newRow("43 base64url") << QString(41, 'a') + "-_" << true << "-";
        QTest::newRow("42") << QString(42, 'a') << false << "-";
        QTest::newRow("44") << QString(44, 'a') << false << "-";
        QTest::newRow("plus sign") << QString(42, 'a') + "+" << false << "-";
        QTest::newRow("equals sign") << QString(42, 'a') + "=" << false << "-";
        QTest::newRow("six digits") << "123456" << false << "123456";
        QTest::newRow("spaces around") << " 123456\n" << false << "123456";
        QTest::newRow("five digits") << "12345" << false << "-";
        QTest::newRow("seven digits") << "1234567" << false << "-";
        QTest::newRow("inner space") << "123 456" << false << "-";
        QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("١٢٣٤٥٦") << false << "-";
    }
    void proofsAndCodes()
    {
        QFETCH(QString, text);
        QFETCH(bool, proof);
        QFETCH(QString, code);
        QCOMPARE(QorvelReauthenticationProof::isValid(text), proof);
        QCOMPARE(QorvelAuthenticatorCode::normalized(text).value_or(QStringLiteral("-")), code);
    }

    void reauthenticationBodies()
    {
        const auto withCode = QorvelGoogleReauthenticationContract::completionPayload("a", "v", "p", " 123456 ");
        QCOMPARE(withCode.value("mfaCode"), QStringLiteral("123456"));
        QCOMPARE(withCode.value("action"), QStringLiteral("complete_google_reauthentication"));
        QVERIFY(!QorvelGoogleReauthenticationContract::completionPayload("a", "v", "p", "  ").contains("mfaCode"));
        QCOMPARE(QorvelGoogleReauthenticationContract::deletionPayload("p").value("reauthenticationProof"), QStringLiteral("p"));
    }
};

QTEST_GUILESS_MAIN(TestBrowserAuthRules)
#include "tst_browser_auth_rules.moc"
