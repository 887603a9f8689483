#include "server/ServiceRoutes.h"

#include "server/ServiceParts.h"

namespace qorvel::server {

namespace {

// A page that answers at once.
Router::Handler at(std::function<HttpReply(const HttpRequest &request)> page)
{
    return [page = std::move(page)](const HttpRequest &request, const Answer &answer) { answer(page(request)); };
}

} // namespace

void addServiceRoutes(Router &router, ServiceParts &p)
{
    using Payload = QJsonObject;
    using Authorization = QByteArray;

    // The authentication endpoint: one path, the action named in its body.
    router.actionEndpoint(QStringLiteral("/api/auth"));
    router.addLaterAction(QStringLiteral("sign_up"), [&p](const Payload &payload, const Authorization &, Router::ActionDone done) {
        p.emailAccounts.signUp(payload, std::move(done));
    });
    router.addLaterAction(QStringLiteral("sign_in"), [&p](const Payload &payload, const Authorization &, Router::ActionDone done) {
        p.emailAccounts.signIn(payload, std::move(done));
    });
    router.addAction(QStringLiteral("resend_confirmation"), [&p](const Payload &payload, const Authorization &) {
        return p.emailAccounts.resendConfirmation(payload);
    });
    router.addAction(QStringLiteral("request_password_reset"), [&p](const Payload &payload, const Authorization &) {
        return p.emailAccounts.requestPasswordReset(payload);
    });
    router.addAction(QStringLiteral("refresh"), [&p](const Payload &payload, const Authorization &) {
        return p.sessions.refresh(payload);
    });
    router.addAction(QStringLiteral("sign_out"), [&p](const Payload &payload, const Authorization &authorization) {
        return p.sessions.signOut(payload, authorization);
    });
    router.addAction(QStringLiteral("start_google_oauth"), [&p](const Payload &payload, const Authorization &) {
        return p.google.start(payload);
    });
    router.addAction(QStringLiteral("complete_google_oauth"), [&p](const Payload &payload, const Authorization &) {
        return p.google.complete(payload);
    });
    router.addAction(QStringLiteral("start_vps_auth"), [&p](const Payload &payload, const Authorization &) {
        return p.issuer.start(payload);
    });
    router.addAction(QStringLiteral("complete_vps_auth"), [&p](const Payload &payload, const Authorization &) {
        return p.issuer.complete(payload);
    });
    router.addAction(QStringLiteral("start_google_reauthentication"), [&p](const Payload &payload, const Authorization &authorization) {
        return p.deletion.startGoogleVerification(payload, authorization);
    });
    router.addAction(QStringLiteral("complete_google_reauthentication"), [&p](const Payload &payload, const Authorization &authorization) {
        return p.deletion.completeGoogleVerification(payload, authorization);
    });
    router.addAction(QStringLiteral("delete_google_account"), [&p](const Payload &payload, const Authorization &authorization) {
        return p.deletion.deleteGoogleAccount(payload, authorization);
    });
    router.addLaterAction(QStringLiteral("delete_account"), [&p](const Payload &payload, const Authorization &authorization, Router::ActionDone done) {
        p.deletion.deleteAccount(payload, authorization, std::move(done));
    });

    // The correction endpoint: corrections, and by GET the account's balance or (?action=health) the
    // service's health.
    router.api("POST", QStringLiteral("/api/correct"), [&p](const HttpRequest &request, const Answer &answer) {
        p.corrections.correct(request.header("Authorization"), request.body, answer);
    });
    router.api("GET", QStringLiteral("/api/correct"), at([&p](const HttpRequest &request) {
        if (request.query.queryItemValue(QStringLiteral("action")) == QLatin1String("health"))
            return httpReply(Corrections::health());
        return httpReply(p.corrections.balance(request.header("Authorization")));
    }));

    // Checkout: the endpoint, and the hosted page behind each order's link.
    router.api("POST", QStringLiteral("/api/checkout"), at([&p](const HttpRequest &request) {
        return httpReply(p.checkout.handle(request.header("Authorization"), request.body));
    }));
    router.pagesUnder({}, QStringLiteral("/checkout/"), at([&p](const HttpRequest &request) {
        return p.checkoutPages.page(request);
    }));

    // The pages of the sign-ins: the stand-in for Google's consent, and the test backend's issuer.
    router.page("GET", QString::fromLatin1(GoogleSignIn::ConsentPagePath), at([&p](const HttpRequest &request) {
        return p.signInPages.googleConsentPage(request);
    }));
    router.page("POST", QString::fromLatin1(GoogleSignIn::ConsentAnswerPath), at([&p](const HttpRequest &request) {
        return p.signInPages.googleConsent(request);
    }));
    router.page("GET", QString::fromLatin1(IssuerSignIn::AuthorizationPath), at([&p](const HttpRequest &request) {
        return p.signInPages.issuerSignInPage(request);
    }));
    router.page("POST", QString::fromLatin1(IssuerSignIn::AuthorizationPath), [&p](const HttpRequest &request, const Answer &answer) {
        p.signInPages.issuerSignIn(request, answer);
    });

    // The pages of e-mail links, the outbox and the index.
    router.page("GET", QStringLiteral("/auth/confirm"), at([&p](const HttpRequest &request) {
        return p.accountPages.confirmation(request);
    }));
    router.page("GET", QStringLiteral("/auth/reset-password"), at([&p](const HttpRequest &request) {
        return p.accountPages.passwordResetForm(request);
    }));
    router.page("POST", QStringLiteral("/auth/reset-password"), [&p](const HttpRequest &request, const Answer &answer) {
        p.accountPages.passwordReset(request, answer);
    });
    router.pagesUnder("GET", QStringLiteral("/outbox/"), at([&p](const HttpRequest &request) {
        return p.accountPages.outbox(request);
    }));
    router.page("GET", QStringLiteral("/"), at([](const HttpRequest &) { return AccountPages::index(); }));
}

} // namespace qorvel::server
