#include "accounts/AuthEndpoint.h"

#include "model/DecodingError.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace qorvel {

QCoro::Task<QorvelAuthResponse> AuthEndpoint::post(QMap<QString, QString> payload,
                                                   std::optional<QString> authorization) const
{
    const std::optional<QUrl> url = m_dependencies.authURL ? m_dependencies.authURL() : std::nullopt;
    if (!url || !m_dependencies.send)
        throw QorvelAuthError::invalidEndpoint();

    HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    if (authorization)
        request.headers.append(qMakePair(QByteArray("Authorization"), authorization->toUtf8()));
    QJsonObject body;
    for (auto it = payload.cbegin(); it != payload.cend(); ++it)
        body.insert(it.key(), it.value());
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.timeoutSeconds = requestTimeoutSeconds;

    // A copy: the endpoint may be gone when the reply arrives.
    const auto send = m_dependencies.send;
    const HttpResponse response = co_await send(std::move(request));

    if (response.status == 200) {
        std::optional<QorvelAuthResponse> decoded = QorvelAuthResponse::decode(response.body);
        if (!decoded)
            throw DecodingError();
        co_return *decoded;
    }
    throw QorvelAuthError::http(response.status, decodeAuthFailureCode(response.body));
}

} // namespace qorvel
