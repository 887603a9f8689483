#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <optional>

namespace qorvel::server {

// The service's own certificate authority and the 127.0.0.1/localhost server certificate it signs.
// Made with OpenSSL at the first start and kept in the data folder; reused while both are readable,
// match each other and the server certificate has more than a month to run.
struct ServiceCertificates {
    QSslCertificate authority;
    QSslCertificate server;
    QSslKey serverKey;
    QString authorityPath; // PEM of the authority, for clients that must trust it

    static std::optional<ServiceCertificates> loadOrCreate(const QString &dataDirectory, QString *error);

    static constexpr const char *AuthorityFile = "ca.pem";
    static constexpr const char *AuthorityKeyFile = "ca-key.pem";
    static constexpr const char *ServerFile = "server.pem";
    static constexpr const char *ServerKeyFile = "server-key.pem";
};

} // namespace qorvel::server
