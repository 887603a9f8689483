#pragma once

#include "foundation/HttpTransport.h"
#include "model/NetworkError.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QString>

#include <optional>

namespace qorvel {

class MainBundle;
class Sleeper;
class UptimeClock;
struct QorvelRuntimeConfiguration;

// HTTP over one long-lived QNetworkAccessManager: no redirect is followed (a 3xx is an answer), no
// cookie is kept or sent, TLS peers are always verified. The time-out runs on a Sleeper, so it is
// told apart from an abort and tests run it in virtual time; the clock times the connection. Main
// thread only.
class QtHttpTransport final : public HttpTransport {
public:
    struct Options {
        // Trusted in addition to the system's certificate authorities (the local service's CA).
        QList<QSslCertificate> additionalCACertificates;
    };

    QtHttpTransport(Sleeper &sleeper, const UptimeClock &clock, Options options = {});

    QCoro::Task<HttpResponse> send(HttpRequest request, CancelToken token = {}) override;

    // What the running build trusts: in test and VPS builds only, the PEM certificates of the file
    // named by the Info.plist string "QorvelTrustedCAFile" (relative to the executable's folder when
    // not absolute); production builds never add any. `error` tells why a named file was not used.
    static Options bundleOptions(const MainBundle &bundle, const QorvelRuntimeConfiguration &configuration,
                                 QString *error = nullptr);

    // Where a request to `url` goes, as its transport failures tell it: a loopback address or a
    // "localhost" name is this computer.
    static NetworkEndpoint endpoint(const QUrl &url);

private:
    Sleeper &m_sleeper;
    const UptimeClock &m_clock;
    QNetworkAccessManager m_network;
    Options m_options;
};

} // namespace qorvel
