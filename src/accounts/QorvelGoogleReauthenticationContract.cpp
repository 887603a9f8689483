#include "accounts/QorvelGoogleReauthenticationContract.h"

namespace qorvel {

QMap<QString, QString> QorvelGoogleReauthenticationContract::startPayload(const QString &codeChallenge)
{
    return {{QStringLiteral("action"), QStringLiteral("start_google_reauthentication")},
            {QStringLiteral("codeChallenge"), codeChallenge}};
}

QMap<QString, QString> QorvelGoogleReauthenticationContract::completionPayload(const QString &authCode,
                                                                              const QString &codeVerifier,
                                                                              const QString &proof,
                                                                              const QString &mfaCode)
{
    QMap<QString, QString> payload{{QStringLiteral("action"), QStringLiteral("complete_google_reauthentication")},
                                   {QStringLiteral("authCode"), authCode},
                                   {QStringLiteral("codeVerifier"), codeVerifier},
                                   {QStringLiteral("reauthenticationProof"), proof}};
    const QString code = mfaCode.trimmed();
    if (!code.isEmpty())
        payload.insert(QStringLiteral("mfaCode"), code);
    return payload;
}

QMap<QString, QString> QorvelGoogleReauthenticationContract::deletionPayload(const QString &proof)
{
    return {{QStringLiteral("action"), QStringLiteral("delete_google_account")},
            {QStringLiteral("reauthenticationProof"), proof}};
}

} // namespace qorvel
