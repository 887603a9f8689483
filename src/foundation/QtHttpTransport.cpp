#include "foundation/QtHttpTransport.h"

#include "core/Clock.h"
#include "core/Logging.h"
#include "core/MainBundle.h"
#include "core/Sleeper.h"
#include "model/NetworkError.h"
#include "foundation/QorvelRuntimeConfiguration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslError>

#include <algorithm>
#include <memory>

namespace qorvel {

namespace {

QByteArray firstHeader(const HttpHeaders &headers, const QByteArray &name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Refuses every cookie: requests of the service carry none and keep none.
class NoCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

URLErrorCode certificateCode(const QList<QSslError> &errors)
{
    for (const QSslError &error : errors) {
        switch (error.error()) {
        case QSslError::CertificateExpired:
            return URLErrorCode::serverCertificateHasBadDate;
        case QSslError::CertificateNotYetValid:
            return URLErrorCode::serverCertificateNotYetValid;
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::CertificateUntrusted:
        case QSslError::HostNameMismatch:
            return URLErrorCode::serverCertificateUntrusted;
        default:
            break;
        }
    }
    return URLErrorCode::secureConnectionFailed;
}

URLErrorCode transportCode(QNetworkReply::NetworkError error, const QList<QSslError> &sslErrors)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return URLErrorCode::cannotConnectToHost;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
        return URLErrorCode::networkConnectionLost;
    case QNetworkReply::HostNotFoundError:
        return URLErrorCode::cannotFindHost;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return URLErrorCode::timedOut;
    case QNetworkReply::OperationCanceledError:
        return URLErrorCode::cancelled;
    case QNetworkReply::SslHandshakeFailedError:
        return certificateCode(sslErrors);
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return URLErrorCode::notConnectedToInternet;
    case QNetworkReply::ProtocolUnknownError:
        return URLErrorCode::unsupportedURL;
    case QNetworkReply::ProtocolFailure:
        return URLErrorCode::badServerResponse;
    case QNetworkReply::TooManyRedirectsError:
        return URLErrorCode::httpTooManyRedirects;
    default:
        return URLErrorCode::unknown;
    }
}

// Qt holds no more than this of an answer's body before we read it.
constexpr qint64 readBufferBytes = 64 * 1024;

// The body as it arrives, up to the request's limit; past it the reply is aborted and the answer
// kept without its body.
struct BoundedBody {
    qint64 limit = 0;
    QByteArray bytes;
    bool tooLarge = false;
    QVariant status;
    HttpHeaders headers;

    void watch(QNetworkReply *reply, const std::shared_ptr<BoundedBody> &self)
    {
        reply->setReadBufferSize(readBufferBytes);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, self] {
            self->status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            self->headers = reply->rawHeaderPairs();
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > self->limit)
                self->refuse(reply);
        });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, self] { self->read(reply); });
    }

    void read(QNetworkReply *reply)
    {
        if (tooLarge)
            return;
        // Never more than is there: read() sizes its buffer by what it is asked for.
        bytes += reply->read(std::min(limit + 1 - bytes.size(), reply->bytesAvailable()));
        if (bytes.size() > limit)
            refuse(reply);
    }

    void refuse(QNetworkReply *reply)
    {
        if (tooLarge)
            return;
        tooLarge = true;
        bytes = QByteArray();
        qCWarning(logCategory("Network")).nospace()
            << "Answer body over its limit of " << limit << " bytes; not read on";
        reply->abort();
    }
};

struct LaterDeleter {
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};

// Ends the reply when the time-out passes first; `stop` ends the wait when the reply comes first.
QCoro::Task<void> abortAfter(Sleeper &sleeper, double seconds, CancelToken stop, QPointer<QNetworkReply> reply,
                             std::shared_ptr<bool> timedOut)
{
    try {
        co_await sleeper.sleep(seconds, stop);
    } catch (const CancellationError &) {
        co_return;
    }
    if (reply && !reply->isFinished()) {
        *timedOut = true;
        reply->abort();
    }
}

// The connection facts Qt's reply signals: a new connection starts connecting before the request
// goes out; a reused one goes straight to sending. Qt reports no TLS handshake start, so the TLS
// time stays absent; the connection time runs to the request's departure, TLS included.
struct ExchangeObserver {
    const UptimeClock &clock;
    std::optional<double> connectStart;
    std::optional<double> requestSent;

    void watch(QNetworkReply *reply, const std::shared_ptr<ExchangeObserver> &self)
    {
        QObject::connect(reply, &QNetworkReply::socketStartedConnecting, reply, [self] {
            self->connectStart = self->clock.now();
            self->requestSent.reset();
        });
        QObject::connect(reply, &QNetworkReply::requestSent, reply,
                         [self] { self->requestSent = self->clock.now(); });
    }

    // None when nothing reached the network (no connection and no request sent).
    HttpTaskMetrics metrics(const QNetworkReply &reply) const
    {
        HttpTaskMetrics task;
        if (!connectStart && !requestSent)
            return task;
        HttpTransactionMetrics exchange;
        exchange.reusedConnection = !connectStart;
        if (connectStart) {
            exchange.connectStart = connectStart;
            exchange.connectEnd = requestSent;
        }
        if (reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            exchange.networkProtocolName = reply.attribute(QNetworkRequest::Http2WasUsedAttribute).toBool()
                                               ? QStringLiteral("h2")
                                               : QStringLiteral("http/1.1");
        task.transactionMetrics.append(exchange);
        return task;
    }
};

} // namespace

QByteArray HttpRequest::header(const QByteArray &name) const
{
    return firstHeader(headers, name);
}

QByteArray HttpResponse::header(const QByteArray &name) const
{
    return firstHeader(headers, name);
}

QtHttpTransport::QtHttpTransport(Sleeper &sleeper, const UptimeClock &clock, Options options)
    : m_sleeper(sleeper), m_clock(clock), m_options(std::move(options))
{
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_network.setCookieJar(new NoCookieJar(&m_network));
    m_network.setAutoDeleteReplies(false);
}

QCoro::Task<HttpResponse> QtHttpTransport::send(HttpRequest request, CancelToken token)
{
    token.throwIfCancelled();

    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Our own time-out below decides; Qt's would read as an abort.
    networkRequest.setTransferTimeout(0);
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!m_options.additionalCACertificates.isEmpty())
        tls.addCaCertificates(m_options.additionalCACertificates);
    networkRequest.setSslConfiguration(tls);

    std::unique_ptr<QNetworkReply, LaterDeleter> reply(
        m_network.sendCustomRequest(networkRequest, request.method, request.body));
    QNetworkReply *raw = reply.get();

    auto exchange = std::make_shared<ExchangeObserver>(ExchangeObserver{m_clock, {}, {}});
    if (request.metricsDelegate)
        exchange->watch(raw, exchange);

    auto body = std::make_shared<BoundedBody>();
    body->limit = std::max<qint64>(0, request.maximumResponseBytes);
    body->watch(raw, body);

    auto sslErrors = std::make_shared<QList<QSslError>>();
    QObject::connect(raw, &QNetworkReply::sslErrors, raw,
                     [sslErrors](const QList<QSslError> &errors) { *sslErrors = errors; });

    detail::Waker finished;
    QObject::connect(raw, &QNetworkReply::finished, &finished, [&finished] { finished.wake(); });
    auto timedOut = std::make_shared<bool>(false);
    CancelToken stopTimer;
    abortAfter(m_sleeper, request.timeoutSeconds, stopTimer, QPointer<QNetworkReply>(raw), timedOut);
    token.onCancel(raw, [raw] { raw->abort(); });

    // The reply always finishes: by its answer, our time-out or the caller's cancellation.
    const CancelToken never;
    co_await detail::waitForWake(finished, never);
    stopTimer.cancel();
    if (request.metricsDelegate)
        request.metricsDelegate->didFinishCollecting(exchange->metrics(*raw));

    const NetworkEndpoint endpoint = QtHttpTransport::endpoint(request.url);
    if (*timedOut)
        throw NetworkError(URLErrorCode::timedOut, endpoint);
    if (token.isCancelled())
        throw CancellationError();

    HttpResponse response;
    if (body->tooLarge && body->status.isValid()) {
        response.status = body->status.toInt();
        response.headers = body->headers;
        co_return response;
    }
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw NetworkError(transportCode(raw->error(), *sslErrors), endpoint);

    body->read(raw);
    response.status = status.toInt();
    for (const auto &pair : raw->rawHeaderPairs())
        response.headers.append(pair);
    response.body = std::move(body->bytes);
    co_return response;
}

NetworkEndpoint QtHttpTransport::endpoint(const QUrl &url)
{
    // RFC 6761 keeps "localhost" and its subdomains on this computer.
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
        || host.endsWith(QLatin1String(".localhost"), Qt::CaseInsensitive))
        return NetworkEndpoint::thisComputer;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback() ? NetworkEndpoint::thisComputer : NetworkEndpoint::remote;
}

QtHttpTransport::Options QtHttpTransport::bundleOptions(const MainBundle &bundle,
                                                        const QorvelRuntimeConfiguration &configuration,
                                                        QString *error)
{
    Options options;
    const std::optional<QString> file = bundle.string(QStringLiteral("QorvelTrustedCAFile"));
    if (!file || file->isEmpty())
        return options;
    if (!configuration.isTestBuild()) {
        if (error)
            *error = QStringLiteral("QorvelTrustedCAFile is ignored outside test builds");
        return options;
    }
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(*file);
    QFile pem(path);
    if (!pem.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("QorvelTrustedCAFile cannot be read");
        return options;
    }
    options.additionalCACertificates = QSslCertificate::fromData(pem.readAll(), QSsl::Pem);
    if (options.additionalCACertificates.isEmpty() && error)
        *error = QStringLiteral("QorvelTrustedCAFile holds no PEM certificate");
    return options;
}

} // namespace qorvel
