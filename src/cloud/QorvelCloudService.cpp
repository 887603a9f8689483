#include "cloud/QorvelCloudService.h"

#include "foundation/QorvelServiceEndpoints.h"

namespace qorvel {

QorvelCloudService::QorvelCloudService(QObject *parent) : QObject(parent) {}

QorvelCloudService &QorvelCloudService::shared()
{
    static QorvelCloudService *instance = new QorvelCloudService;
    return *instance;
}

QString QorvelCloudService::endpoint()
{
    return QorvelServiceEndpoints::endpoint();
}

std::optional<QUrl> QorvelCloudService::endpointURL()
{
    return QorvelServiceEndpoints::endpointURL();
}

std::optional<QUrl> QorvelCloudService::authURL()
{
    return QorvelServiceEndpoints::authURL();
}

std::optional<QUrl> QorvelCloudService::healthURL()
{
    return QorvelServiceEndpoints::healthURL();
}

std::optional<QUrl> QorvelCloudService::checkoutURL()
{
    return QorvelServiceEndpoints::checkoutURL();
}

QString QorvelCloudService::clientVersion()
{
    return QorvelServiceEndpoints::clientVersion();
}

void QorvelCloudService::saveConfiguration(const QString &endpoint)
{
    QorvelServiceEndpoints::saveConfiguration(endpoint);
}

bool QorvelCloudService::isConfigured() const
{
    return QorvelServiceEndpoints::isConfigured();
}

QCoro::Task<std::optional<QorvelCorrectionResult>> QorvelCloudService::correctText(QString, QString,
                                                                                   CloudCorrectionModel,
                                                                                   CorrectionWritingMode,
                                                                                   CorrectionLanguage, CancelToken)
{
    co_return std::nullopt;
}

QCoro::Task<void> QorvelCloudService::synchronizeCloudState(bool)
{
    co_return;
}

void QorvelCloudService::setLoadingError(std::optional<QString> message)
{
    if (m_loadingError == message)
        return;
    m_loadingError = std::move(message);
    Q_EMIT loadingErrorChanged();
}

} // namespace qorvel
