#include "accounts/QorvelAuthResponse.h"

#include "accounts/JsonMemberReader.h"

namespace qorvel {

using detail::JsonMemberReader;
using detail::jsonObject;

std::optional<QUrl> QorvelAuthResponse::httpsOAuthURL() const
{
    if (!oauthURL || !oauthURL->startsWith(QLatin1String("https:")))
        return std::nullopt;
    const QUrl url(*oauthURL, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QStringLiteral("https"))
        return std::nullopt;
    return url;
}

std::optional<QorvelAuthResponse> QorvelAuthResponse::decode(const QByteArray &body)
{
    const auto object = jsonObject(body);
    if (!object)
        return std::nullopt;
    JsonMemberReader reader(*object);
    QorvelAuthResponse response;
    response.accessToken = reader.string(QStringLiteral("accessToken"));
    response.refreshToken = reader.string(QStringLiteral("refreshToken"));
    response.expiresIn = reader.integer(QStringLiteral("expiresIn"));
    response.expiresAt = reader.number(QStringLiteral("expiresAt"));
    if (const auto user = reader.object(QStringLiteral("user"))) {
        JsonMemberReader userReader(*user);
        response.user = QorvelAuthUser{userReader.string(QStringLiteral("id")), userReader.string(QStringLiteral("email")),
                                       userReader.string(QStringLiteral("provider"))};
        if (!userReader.ok())
            return std::nullopt;
    }
    response.emailConfirmationRequired = reader.boolean(QStringLiteral("emailConfirmationRequired"));
    response.oauthURL = reader.string(QStringLiteral("oauthURL"));
    response.reauthenticationProof = reader.string(QStringLiteral("reauthenticationProof"));
    response.mfaRequired = reader.boolean(QStringLiteral("mfaRequired"));
    if (!reader.ok())
        return std::nullopt;
    return response;
}

std::optional<QString> decodeAuthFailureCode(const QByteArray &body)
{
    const auto object = jsonObject(body);
    if (!object)
        return std::nullopt;
    JsonMemberReader reader(*object);
    const auto code = reader.string(QStringLiteral("error"));
    return reader.ok() ? code : std::nullopt;
}

} // namespace qorvel
