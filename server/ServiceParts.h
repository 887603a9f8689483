#pragma once

#include "server/accounts/CredentialChecks.h"
#include "server/accounts/EmailAccounts.h"
#include "server/accounts/PasswordHasher.h"
#include "server/accounts/Sessions.h"
#include "server/checkout/Checkout.h"
#include "server/corrections/Corrections.h"
#include "server/pages/AccountPages.h"
#include "server/pages/CheckoutPages.h"
#include "server/pages/SignInPages.h"
#include "server/signin/AccountDeletion.h"
#include "server/signin/Authenticators.h"
#include "server/signin/AuthorizationCodes.h"
#include "server/signin/GoogleSignIn.h"
#include "server/signin/IssuerSignIn.h"
#include "server/storage/AccountStore.h"
#include "server/storage/CreditStore.h"
#include "server/storage/OrderStore.h"
#include "server/storage/ServiceDatabase.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace qorvel::server {

class Outbox;

// The parts of a running service, each made from those above it; the route table reaches them here.
// They go in the reverse order: the workers of the corrections and of the passwords stop before
// anything their answers would reach, and answers still queued go with them.
class ServiceParts {
public:
    struct Settings {
        QByteArray signingKey;
        QString appScheme;
        int correctionWorkers = 0; // 0: one per processor core, from 2 to 6
        std::function<qint64()> now;
    };
    ServiceParts(std::unique_ptr<ServiceDatabase> openedDatabase, Outbox &outbox, const Settings &settings);

    // Where links lead, and the issuer access tokens name.
    void setBaseUrl(const QUrl &baseUrl);

    const std::unique_ptr<ServiceDatabase> database;
    AccountStore accountStore;
    CreditStore credits;
    OrderStore orders;
    Outbox &outbox;
    PasswordHasher passwords;
    Sessions sessions;
    CredentialChecks credentials;
    EmailAccounts emailAccounts;
    Authenticators authenticators;
    AuthorizationCodes codes;
    GoogleSignIn google;
    IssuerSignIn issuer;
    AccountDeletion deletion;
    Corrections corrections;
    Checkout checkout;
    AccountPages accountPages;
    CheckoutPages checkoutPages;
    SignInPages signInPages;
};

} // namespace qorvel::server
