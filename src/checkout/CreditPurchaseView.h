#pragma once

#include "checkout/PaymentModels.h"

#include <QFrame>
#include <QList>
#include <QPointer>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QPushButton;
class QToolButton;

namespace qorvel {

class CreditPurchasePresentation;
class QorvelAuthService;
class QorvelCloudService;
class QorvelPaymentService;
class UserDefaults;

// The card in which the user buys credits: three packs, the currency, the checkout button, the
// purchase's status and the legal note. It holds no purchase logic: every action is a call to the
// payment service, and everything it shows comes from the service's state.
class CreditPurchaseView : public QFrame {
    Q_OBJECT
public:

    // `region`: the current locale's region code, read once, for the default currency.
    CreditPurchaseView(QorvelPaymentService &paymentService, QorvelCloudService &cloudService,
                       QorvelAuthService &authService, std::function<void()> close,
                       CreditPurchasePresentation &presentation, UserDefaults &defaults,
                       std::optional<QString> region, QWidget *parent = nullptr);
    // The region of the system's locale, as the settings window passes it.
    static std::optional<QString> localeRegion();

    QorvelPaymentCurrency currency() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();
    void sessionChanged();

    QorvelPaymentService &m_paymentService;
    QorvelCloudService &m_cloudService;
    QorvelAuthService &m_authService;
    std::function<void()> m_close;
    CreditPurchasePresentation &m_presentation;
    UserDefaults &m_defaults;
    std::optional<QString> m_region;
    bool m_onScreen = false;
    std::optional<QString> m_watchedUserID;

    QList<QAbstractButton *> m_packButtons;
    QList<QAbstractButton *> m_currencyButtons;
    QWidget *m_currencyRow = nullptr;
    QWidget *m_statusRow = nullptr;
    QPushButton *m_refreshButton = nullptr;
    QPushButton *m_checkoutButton = nullptr;
};

} // namespace qorvel
