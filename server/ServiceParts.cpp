#include "server/ServiceParts.h"

namespace qorvel::server {

namespace {

Corrections::Options correctionOptions(int workers)
{
    Corrections::Options options;
    options.workers = workers;
    return options;
}

} // namespace

ServiceParts::ServiceParts(std::unique_ptr<ServiceDatabase> openedDatabase, Outbox &outbox, const Settings &settings)
    : database(std::move(openedDatabase)),
      accountStore(*database),
      credits(*database),
      orders(*database),
      outbox(outbox),
      passwords(2),
      sessions(*database, accountStore, settings.signingKey, settings.now),
      credentials(accountStore, passwords, settings.now),
      emailAccounts(*database, accountStore, credits, passwords, credentials, sessions, outbox, settings.now),
      authenticators(accountStore, outbox, settings.now),
      codes(settings.now),
      google(*database, accountStore, credits, sessions, codes, settings.now, settings.appScheme),
      issuer(sessions, credentials, codes),
      deletion(accountStore, sessions, credentials, codes, google, authenticators, settings.now),
      corrections(credits, sessions, settings.now, correctionOptions(settings.correctionWorkers)),
      checkout(*database, orders, credits, sessions, settings.now),
      accountPages(emailAccounts, outbox, settings.appScheme),
      checkoutPages(checkout),
      signInPages(google, issuer, settings.appScheme)
{
}

void ServiceParts::setBaseUrl(const QUrl &baseUrl)
{
    emailAccounts.setBaseUrl(baseUrl);
    google.setBaseUrl(baseUrl);
    issuer.setBaseUrl(baseUrl);
    checkout.setBaseUrl(baseUrl);
    sessions.setIssuer(issuer.issuerUrl().toString(QUrl::FullyEncoded));
}

} // namespace qorvel::server
