#pragma once

#include "model/CloudCorrectionProviding.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace qorvel {

// The cloud client: corrections, the account's cloud state and the service's endpoints. Main thread
// only. The correction client itself is not here yet: no request is ever sent.
class QorvelCloudService : public QObject, public CloudCorrectionProviding {
    Q_OBJECT
    Q_PROPERTY(bool isConfigured READ isConfigured CONSTANT)

public:
    explicit QorvelCloudService(QObject *parent = nullptr);
    static QorvelCloudService &shared();

    // Endpoints of the running build (read from the bundle at each call).
    static QString endpoint();
    static std::optional<QUrl> endpointURL();
    static std::optional<QUrl> authURL();
    static std::optional<QUrl> healthURL();
    static std::optional<QUrl> checkoutURL();
    static QString clientVersion();
    static void saveConfiguration(const QString &endpoint);
    bool isConfigured() const;

    // None: nothing is sent while no correction endpoint is configured, and until the correction
    // client exists nothing is sent at all.
    QCoro::Task<std::optional<QorvelCorrectionResult>> correctText(QString text, QString mode,
                                                                   CloudCorrectionModel cloudModel,
                                                                   CorrectionWritingMode writingMode,
                                                                   CorrectionLanguage language,
                                                                   CancelToken token) override;

    // Brings the signed-in account's balance and the service's health up to date. Nothing to do
    // until the client exists.
    QCoro::Task<void> synchronizeCloudState(bool force);

    // The user-facing message of the last failed cloud operation; absent when there is none.
    const std::optional<QString> &loadingError() const { return m_loadingError; }

Q_SIGNALS:
    void loadingErrorChanged();

protected:
    // Written by the service's own operations; views only read it.
    void setLoadingError(std::optional<QString> message);

private:
    std::optional<QString> m_loadingError;
};

} // namespace qorvel
