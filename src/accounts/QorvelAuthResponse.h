#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <exception>
#include <optional>

namespace qorvel {

struct QorvelAuthUser {
    std::optional<QString> id;
    std::optional<QString> email;
    std::optional<QString> provider;

    bool operator==(const QorvelAuthUser &) const = default;
};

// The body of a status-200 reply of the authentication endpoint. Every member is optional; missing
// and null are both absent; unknown members are ignored.
struct QorvelAuthResponse {
    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;
    std::optional<qint64> expiresIn;
    std::optional<double> expiresAt;
    std::optional<QorvelAuthUser> user;
    std::optional<bool> emailConfirmationRequired;
    std::optional<QString> oauthURL;
    std::optional<QString> reauthenticationProof;
    std::optional<bool> mfaRequired;

    bool operator==(const QorvelAuthResponse &) const = default;

    // Nothing when the body is not a JSON object or a member has the wrong JSON type ("expiresIn"
    // must be an integer: 3600.5 is refused).
    static std::optional<QorvelAuthResponse> decode(const QByteArray &body);

    // "oauthURL" when it is an https URL as the service wrote it: the scheme is compared before any
    // normalisation.
    std::optional<QUrl> httpsOAuthURL() const;
};

// The server's snake_case error code of a failure reply; none when the body is not such an object.
std::optional<QString> decodeAuthFailureCode(const QByteArray &body);

// A failed exchange with the authentication endpoint.
class QorvelAuthError : public std::exception {
public:
    enum class Kind { http, invalidEndpoint, incompleteResponse };

    static QorvelAuthError http(int status, std::optional<QString> code)
    {
        return QorvelAuthError(Kind::http, status, std::move(code));
    }
    static QorvelAuthError invalidEndpoint() { return QorvelAuthError(Kind::invalidEndpoint, 0, std::nullopt); }
    static QorvelAuthError incompleteResponse() { return QorvelAuthError(Kind::incompleteResponse, 0, std::nullopt); }

    Kind kind() const { return m_kind; }
    // http only: the status (-1 when the reply was not HTTP) and the body's "error".
    int status() const { return m_status; }
    const std::optional<QString> &code() const { return m_code; }

    const char *what() const noexcept override { return "authentication request failed"; }

private:
    QorvelAuthError(Kind kind, int status, std::optional<QString> code)
        : m_kind(kind), m_status(status), m_code(std::move(code))
    {
    }

    Kind m_kind;
    int m_status;
    std::optional<QString> m_code;
};

} // namespace qorvel
