#include "server/pages/SignInPages.h"

#include "server/pages/Page.h"
#include "server/signin/GoogleSignIn.h"

#include <QUrlQuery>

namespace qorvel::server {

namespace {

QUrlQuery formOf(const HttpRequest &request)
{
    return QUrlQuery(QString::fromUtf8(request.body).replace(QLatin1Char('+'), QLatin1Char(' ')));
}

QString field(const QUrlQuery &query, const char *name)
{
    return query.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
}

// Back to the application with the callback link.
HttpReply toApplication(const QUrl &callback)
{
    const QString location = callback.toString(QUrl::FullyEncoded);
    return Page::withLocation(Page::page(302, QStringLiteral("Returning to Qorvel"),
                                         QStringLiteral("<p><a href=\"%1\">Return to Qorvel</a>.</p>")
                                             .arg(Page::escaped(location))),
                              location);
}

HttpReply signInExpired()
{
    return Page::message(410, QStringLiteral("Sign-in expired"),
                         QStringLiteral("This sign-in has expired. Start it again from Qorvel."));
}

HttpReply invalidSignInRequest()
{
    return Page::message(400, QStringLiteral("Invalid sign-in request"),
                         QStringLiteral("This sign-in request is not valid. Start it again from Qorvel."));
}

} // namespace

SignInPages::SignInPages(GoogleSignIn &google, IssuerSignIn &issuer, QString appScheme)
    : m_google(google), m_issuer(issuer), m_appScheme(std::move(appScheme))
{
}

HttpReply SignInPages::withFormTarget(HttpReply reply) const
{
    for (auto &header : reply.headers) {
        if (header.first == "Content-Security-Policy")
            header.second = "default-src 'none'; style-src 'unsafe-inline'; form-action 'self' "
                + m_appScheme.toLatin1() + ": qorvelvps:";
    }
    return reply;
}

HttpReply SignInPages::googleConsentPage(const HttpRequest &request) const
{
    const QString requestId = request.query.queryItemValue(QStringLiteral("request"), QUrl::FullyDecoded);
    const auto prompt = m_google.consentPrompt(requestId);
    if (!prompt)
        return withFormTarget(signInExpired());
    const QString intro = prompt->purpose == AuthorizationCodes::Purpose::signIn
        ? QStringLiteral("Qorvel wants to sign you in with your Google account.")
        : QStringLiteral("Qorvel asks you to confirm your Google account before deleting your Qorvel account.");
    const QString body =
        QStringLiteral("<p>This is the local service's stand-in for Google: it knows one Google account.</p>"
                       "<p>%1</p><form method=\"post\" action=\"%2\">%3"
                       "<p><button type=\"submit\" name=\"decision\" value=\"allow\">Continue as %4</button> "
                       "<button type=\"submit\" name=\"decision\" value=\"deny\">Cancel</button></p></form>")
            .arg(Page::escaped(intro), QString::fromLatin1(GoogleSignIn::ConsentAnswerPath),
                 Page::hiddenInput(QStringLiteral("request"), requestId), Page::escaped(prompt->googleEmail));
    return withFormTarget(Page::page(200, QStringLiteral("Sign in with Google"), body));
}

HttpReply SignInPages::googleConsent(const HttpRequest &request) const
{
    const QUrlQuery form = formOf(request);
    const auto callback = m_google.answerConsent(field(form, "request"), field(form, "decision") == QLatin1String("allow"));
    return withFormTarget(callback ? toApplication(*callback) : signInExpired());
}

HttpReply SignInPages::issuerForm(int status, const IssuerSignIn::Authorization &authorization, const QString &notice) const
{
    QString body = QStringLiteral("<p>Sign in to QorvelVPS with the e-mail address and password of your account.</p>");
    if (!notice.isEmpty())
        body += QStringLiteral("<p><strong>%1</strong></p>").arg(Page::escaped(notice));
    body += QStringLiteral("<form method=\"post\">%1%2%3%4%5%6"
                           "<p><label>E-mail <input type=\"email\" name=\"email\" autocomplete=\"username\"></label></p>"
                           "<p><label>Password <input type=\"password\" name=\"password\" "
                           "autocomplete=\"current-password\"></label></p>"
                           "<p><button type=\"submit\">Sign in</button></p></form>")
                .arg(Page::hiddenInput(QStringLiteral("client_id"), QString::fromLatin1(IssuerSignIn::ClientId)),
                     Page::hiddenInput(QStringLiteral("redirect_uri"), QString::fromLatin1(IssuerSignIn::RedirectUri)),
                     Page::hiddenInput(QStringLiteral("response_type"), QStringLiteral("code")),
                     Page::hiddenInput(QStringLiteral("code_challenge_method"), QStringLiteral("S256")),
                     Page::hiddenInput(QStringLiteral("state"), authorization.state),
                     Page::hiddenInput(QStringLiteral("code_challenge"), authorization.challenge));
    return withFormTarget(Page::page(status, QStringLiteral("QorvelVPS sign-in"), body));
}

HttpReply SignInPages::issuerSignInPage(const HttpRequest &request) const
{
    const auto authorization = IssuerSignIn::authorization([&request](const char *name) {
        return request.query.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
    });
    if (!authorization)
        return withFormTarget(invalidSignInRequest());
    return issuerForm(200, *authorization, QString());
}

void SignInPages::issuerSignIn(const HttpRequest &request, const Answer &answer) const
{
    const QUrlQuery form = formOf(request);
    const auto authorization = IssuerSignIn::authorization([&form](const char *name) { return field(form, name); });
    if (!authorization)
        return answer(withFormTarget(invalidSignInRequest()));
    m_issuer.signIn(*authorization, field(form, "email"), field(form, "password"),
                    [this, authorization = *authorization, answer](const IssuerSignIn::SignIn &signIn) {
        using Outcome = IssuerSignIn::SignIn::Outcome;
        switch (signIn.outcome) {
        case Outcome::signedIn: return answer(withFormTarget(toApplication(signIn.callback)));
        case Outcome::throttled:
            return answer(issuerForm(429, authorization, QStringLiteral("Too many attempts. Wait a few minutes, then try again.")));
        case Outcome::busy:
            return answer(issuerForm(503, authorization, QStringLiteral("Too many sign-ins at once. Try again in a moment.")));
        case Outcome::refused:
            return answer(issuerForm(401, authorization, QStringLiteral("The e-mail address or password is incorrect.")));
        case Outcome::unconfirmed:
            return answer(issuerForm(403, authorization, QStringLiteral("Confirm your e-mail address first.")));
        case Outcome::failed: break;
        }
        answer(withFormTarget(Page::message(500, QStringLiteral("Not signed in"), QStringLiteral("Try again."))));
    });
}

} // namespace qorvel::server
