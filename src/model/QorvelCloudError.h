#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace qorvel {

// The typed failure of one request to the correction service. The correction engine tells the cases
// apart to pick the user's sentence; `what()` is the text for logs only.
class QorvelCloudError : public std::exception {
public:
    enum class Kind {
        temporarilyBusy,
        httpError,
        authenticationRequired,
        insufficientCredits,
        admissionUnavailable,
        secureRandomUnavailable,
        languageUnavailable,
    };

    static QorvelCloudError temporarilyBusy(std::optional<int> retryAfterSeconds = std::nullopt);
    static QorvelCloudError httpError(int status);
    static QorvelCloudError authenticationRequired() { return QorvelCloudError(Kind::authenticationRequired); }
    static QorvelCloudError insufficientCredits() { return QorvelCloudError(Kind::insufficientCredits); }
    static QorvelCloudError admissionUnavailable() { return QorvelCloudError(Kind::admissionUnavailable); }
    static QorvelCloudError secureRandomUnavailable() { return QorvelCloudError(Kind::secureRandomUnavailable); }
    static QorvelCloudError languageUnavailable() { return QorvelCloudError(Kind::languageUnavailable); }

    Kind kind() const { return m_kind; }
    // The wait the service asked for (temporarilyBusy only).
    std::optional<int> retryAfterSeconds() const { return m_retryAfterSeconds; }
    // The response status (httpError only).
    int status() const { return m_status; }

    QString errorDescription() const;
    const char *what() const noexcept override { return m_description.constData(); }

private:
    explicit QorvelCloudError(Kind kind);

    Kind m_kind;
    std::optional<int> m_retryAfterSeconds;
    int m_status = 0;
    QByteArray m_description;
};

} // namespace qorvel
