#pragma once

#include "server/accounts/EmailAccounts.h"
#include "server/http/HttpMessage.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>

namespace qorvel::server {

class AccountStore;
class CreditStore;
class Outbox;
class ServiceDatabase;
class Sessions;

// The browser flows of the local service and what they guard: Google sign-in through a local "Google"
// consent page, the test backend's OpenID Connect sign-in at its own issuer, the Google verification
// before deleting a Google account, account deletion, and authenticator codes (TOTP) for accounts
// marked as needing one. Pending authorisations live in memory; Google identities and authenticator
// secrets in the service's database.
class BrowserFlows {
public:
    BrowserFlows(ServiceDatabase &database, AccountStore &store, CreditStore &credits, EmailAccounts &accounts,
                 Sessions &sessions, CredentialChecks &credentials, Outbox &outbox, std::function<qint64()> now,
                 QString appScheme);

    // Also makes the access tokens name the issuer and their session (iss, sid).
    void setBaseUrl(const QUrl &baseUrl);
    // The address of the one Google account the consent page offers.
    void setGoogleTestEmail(const QString &email) { m_googleEmail = email; }
    QString googleTestEmail() const { return m_googleEmail; }

    // The issuer of the test backend's sign-in: <base>/realms/qorvelvps.
    QUrl issuerUrl() const;
    static constexpr const char *IssuerPath = "/realms/qorvelvps";

    // Marks the address as needing an authenticator code for deletion; its secret goes to the outbox
    // as an otpauth link. Returns the secret (the same one when already marked), empty on failure.
    QByteArray requireAuthenticator(const QString &email);
    // The code an authenticator app shows now for a marked address; empty when it is not marked.
    QString currentAuthenticatorCode(const QString &email) const;

    // Serves the consent and sign-in pages: false when the request is not one of them; otherwise
    // `done` gets the page, at once or once the password of a sign-in is checked.
    bool handlePage(const HttpRequest &request, std::function<void(const HttpReply &reply)> done);

    // Browser steps waiting for their next request are kept at most this many of each kind.
    static constexpr int MaxPending = 1000;

private:
    enum class Purpose { signIn, reauthentication };
    struct PendingGoogle {
        Purpose purpose = Purpose::signIn;
        QString challenge;
        QString userId;       // reauthentication: the account being verified
        qint64 expiresAt = 0;
    };
    struct IssuedCode {
        Purpose purpose = Purpose::signIn;
        QString challenge;
        QString state;        // the test backend's codes only
        QString userId;       // the account the code signs in or verifies
        QString requestId;    // Google: the pending authorisation it answers
        qint64 expiresAt = 0;
    };
    struct Reauthentication {
        QString userId;
        QString requestId;
        bool verified = false;
        qint64 expiresAt = 0;
    };

    JsonReply startGoogle(const QJsonObject &payload);
    JsonReply completeGoogle(const QJsonObject &payload);
    JsonReply startVps(const QJsonObject &payload);
    JsonReply completeVps(const QJsonObject &payload);
    JsonReply startReauthentication(const QJsonObject &payload, const QByteArray &authorization);
    JsonReply completeReauthentication(const QJsonObject &payload, const QByteArray &authorization);
    JsonReply deleteGoogleAccount(const QJsonObject &payload, const QByteArray &authorization);
    void deleteAccount(const QJsonObject &payload, const QByteArray &authorization, EmailAccounts::Done done);

    HttpReply googleConsentPage(const HttpRequest &request);
    HttpReply googleConsent(const HttpRequest &request);
    HttpReply vpsSignInPage(const HttpRequest &request);
    void vpsSignIn(const HttpRequest &request, std::function<void(const HttpReply &)> done);

    // The code of a callback, single use and bound to its PKCE challenge; none when unusable.
    std::optional<IssuedCode> redeem(const QString &code, const QString &verifier, Purpose purpose);
    // The Google account's Qorvel account, created (confirmed, with the starting credits) at first use.
    std::optional<QString> googleUserId(bool create);
    std::optional<QByteArray> authenticatorSecret(const QString &email) const;
    // Nothing when the account needs no code or `code` is right; else the refusal.
    std::optional<JsonReply> checkAuthenticator(const QString &userId, const QString &code) const;
    bool deleteUser(const QString &userId);
    // The account a bearer header is signed in to, or the refusal.
    std::optional<JsonReply> signedInAccount(const QByteArray &authorization, QString &userId) const;
    void dropExpired();
    HttpReply withFormTarget(HttpReply reply) const;
    // Makes room for one more entry in a map of pending steps.
    template <typename Map> static void makeRoom(Map &pending);

    ServiceDatabase &m_db;
    AccountStore &m_store;
    CreditStore &m_credits;
    EmailAccounts &m_accounts;
    Sessions &m_sessions;
    CredentialChecks &m_credentials;
    Outbox &m_outbox;
    std::function<qint64()> m_now;
    QString m_appScheme;
    QUrl m_baseUrl;
    QString m_googleEmail = QStringLiteral("google.tester@example.com");
    QHash<QString, PendingGoogle> m_pendingGoogle;   // by request id
    QHash<QString, IssuedCode> m_codes;              // by SHA-256 of the code
    QHash<QString, Reauthentication> m_proofs;       // by SHA-256 of the proof
    QSet<QString> m_announcedAuthenticators;
};

} // namespace qorvel::server
