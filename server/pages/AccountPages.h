#pragma once

#include "server/http/HttpMessage.h"

#include <QString>

namespace qorvel::server {

class EmailAccounts;
class Outbox;

// The pages that e-mail links open, and the service's own: a confirmation link's landing, the
// password-reset form, the outbox and the index.
class AccountPages {
public:
    AccountPages(EmailAccounts &accounts, Outbox &outbox, QString appScheme);

    // GET /auth/confirm?token=...: back to the application once confirmed.
    HttpReply confirmation(const HttpRequest &request);
    // GET and POST /auth/reset-password: the form, and the new password (answered once it is hashed).
    HttpReply passwordResetForm(const HttpRequest &request) const;
    void passwordReset(const HttpRequest &request, const Answer &answer);
    // GET /outbox/<secret>: every e-mail the service would have sent, newest first.
    HttpReply outbox(const HttpRequest &request) const;
    // GET /
    static HttpReply index();

private:
    EmailAccounts &m_accounts;
    Outbox &m_outbox;
    QString m_appScheme;
};

} // namespace qorvel::server
