#pragma once

#include "server/http/HttpMessage.h"
#include "server/signin/IssuerSignIn.h"

#include <QString>

namespace qorvel::server {

class GoogleSignIn;

// The browser pages of the sign-ins: the stand-in for Google's consent page and its answer, and the
// test backend's sign-in page and its form. Their forms may answer with a redirect to the
// application's scheme.
class SignInPages {
public:
    SignInPages(GoogleSignIn &google, IssuerSignIn &issuer, QString appScheme);

    // GET and POST of the consent page.
    HttpReply googleConsentPage(const HttpRequest &request) const;
    HttpReply googleConsent(const HttpRequest &request) const;
    // GET and POST of the issuer's sign-in page (POST answered once the password is checked).
    HttpReply issuerSignInPage(const HttpRequest &request) const;
    void issuerSignIn(const HttpRequest &request, const Answer &answer) const;

private:
    HttpReply withFormTarget(HttpReply reply) const;
    HttpReply issuerForm(int status, const IssuerSignIn::Authorization &authorization, const QString &notice) const;

    GoogleSignIn &m_google;
    IssuerSignIn &m_issuer;
    QString m_appScheme;
};

} // namespace qorvel::server
