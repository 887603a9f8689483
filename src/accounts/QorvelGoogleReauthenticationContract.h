#pragma once

#include <QMap>
#include <QString>

namespace qorvel {

// The bodies of the Google verification that precedes deleting a Google account.
struct QorvelGoogleReauthenticationContract {
    static QMap<QString, QString> startPayload(const QString &codeChallenge);
    // "mfaCode" only when the code is not empty once trimmed.
    static QMap<QString, QString> completionPayload(const QString &authCode, const QString &codeVerifier,
                                                    const QString &proof, const QString &mfaCode);
    static QMap<QString, QString> deletionPayload(const QString &proof);
};

} // namespace qorvel
