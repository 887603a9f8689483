#pragma once

#include "server/http/HttpMessage.h"
#include "server/signin/PendingSteps.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>

namespace qorvel::server {

class AccountStore;
class AuthorizationCodes;
class Authenticators;
class CredentialChecks;
class GoogleSignIn;
class Sessions;

// Deleting an account, with everything it holds: an e-mail account gives its password, a Google
// account a fresh Google sign-in on the consent page (a verification, proven by a one-time proof),
// and a marked account also the code of its authenticator app.
class AccountDeletion {
public:
    AccountDeletion(AccountStore &store, Sessions &sessions, CredentialChecks &credentials, AuthorizationCodes &codes,
                    GoogleSignIn &google, Authenticators &authenticators, std::function<qint64()> now);

    // The actions "start_google_reauthentication", "complete_google_reauthentication",
    // "delete_google_account" and "delete_account" (answered once the password is checked).
    JsonReply startGoogleVerification(const QJsonObject &payload, const QByteArray &authorization);
    JsonReply completeGoogleVerification(const QJsonObject &payload, const QByteArray &authorization);
    JsonReply deleteGoogleAccount(const QJsonObject &payload, const QByteArray &authorization);
    void deleteAccount(const QJsonObject &payload, const QByteArray &authorization,
                       std::function<void(const JsonReply &reply)> done);

private:
    struct Proof {
        QString userId;
        QString requestId;  // the consent request it waits for
        bool verified = false;
        qint64 expiresAt = 0;
    };
    bool deleteUser(const QString &userId);

    AccountStore &m_store;
    Sessions &m_sessions;
    CredentialChecks &m_credentials;
    AuthorizationCodes &m_codes;
    GoogleSignIn &m_google;
    Authenticators &m_authenticators;
    std::function<qint64()> m_now;
    PendingSteps<Proof> m_proofs; // by SHA-256 of the proof
};

} // namespace qorvel::server
