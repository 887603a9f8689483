#pragma once

#include "server/http/HttpMessage.h"
#include "server/signin/AuthorizationCodes.h"
#include "server/signin/PendingSteps.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace qorvel::server {

class AccountStore;
class CreditStore;
class ServiceDatabase;
class Sessions;

// Google sign-in through the service's own stand-in for Google: a consent page that knows one Google
// account. Its first sign-in makes a confirmed account with the free credits, or gives the e-mail
// account of the same address Google as a way in. The same page verifies the Google account before
// it is deleted.
class GoogleSignIn {
public:
    GoogleSignIn(ServiceDatabase &database, AccountStore &store, CreditStore &credits, Sessions &sessions,
                 AuthorizationCodes &codes, std::function<qint64()> now, QString appScheme);

    void setBaseUrl(const QUrl &baseUrl) { m_baseUrl = baseUrl; }
    // The address of the one Google account the consent page offers.
    void setGoogleTestEmail(const QString &email) { m_googleEmail = email; }
    QString googleTestEmail() const { return m_googleEmail; }

    // The actions "start_google_oauth" and "complete_google_oauth".
    JsonReply start(const QJsonObject &payload);
    JsonReply complete(const QJsonObject &payload);

    // Whether the account is the Google account's.
    bool isGoogleAccount(const QString &userId);
    // Opens the consent page for a verification of the account: the page's request id and address;
    // none when there were no random bytes for the request id.
    struct Consent {
        QString requestId;
        QUrl url;
    };
    std::optional<Consent> startVerification(const QString &userId, const QString &challenge);

    // What the consent page of a request asks; none when the request is unknown or expired.
    struct ConsentPrompt {
        AuthorizationCodes::Purpose purpose = AuthorizationCodes::Purpose::signIn;
        QString googleEmail;
    };
    std::optional<ConsentPrompt> consentPrompt(const QString &requestId);
    // The application's callback link for the answer to a consent page: a code, or an error; none when
    // the request is unknown or expired.
    std::optional<QUrl> answerConsent(const QString &requestId, bool allowed);

    void forgetUser(const QString &userId) { m_pending.forgetUser(userId); }

    static constexpr const char *ConsentPagePath = "/oauth/google/authorize";
    static constexpr const char *ConsentAnswerPath = "/oauth/google/consent";

private:
    struct PendingConsent {
        AuthorizationCodes::Purpose purpose = AuthorizationCodes::Purpose::signIn;
        QString challenge;
        QString userId;       // a verification: the account being verified
        qint64 expiresAt = 0;
    };
    std::optional<Consent> openConsent(const PendingConsent &pending);
    // The Google account's Qorvel account, made (confirmed, with the free credits) at its first use.
    std::optional<QString> googleUserId(bool create);

    ServiceDatabase &m_db;
    AccountStore &m_store;
    CreditStore &m_credits;
    Sessions &m_sessions;
    AuthorizationCodes &m_codes;
    std::function<qint64()> m_now;
    QString m_appScheme;
    QUrl m_baseUrl;
    QString m_googleEmail = QStringLiteral("google.tester@example.com");
    PendingSteps<PendingConsent> m_pending; // by request id
};

} // namespace qorvel::server
