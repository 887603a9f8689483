#include "server/pages/AccountPages.h"

#include "server/accounts/EmailAccounts.h"
#include "server/accounts/Outbox.h"
#include "server/pages/Page.h"

#include <QUrlQuery>

namespace qorvel::server {

namespace {

HttpReply resetLinkExpired()
{
    return Page::message(410, QStringLiteral("Link expired"),
                         QStringLiteral("This password reset link is invalid or has expired."));
}

} // namespace

AccountPages::AccountPages(EmailAccounts &accounts, Outbox &outbox, QString appScheme)
    : m_accounts(accounts), m_outbox(outbox), m_appScheme(std::move(appScheme))
{
}

HttpReply AccountPages::confirmation(const HttpRequest &request)
{
    const QString token = request.query.queryItemValue(QStringLiteral("token"));
    switch (m_accounts.confirm(token)) {
    case EmailAccounts::LinkOutcome::Confirmed: {
        const QString location = m_appScheme + QStringLiteral("://email-confirmed");
        return Page::withLocation(
            Page::page(302, QStringLiteral("Email confirmed"),
                       QStringLiteral("<p>Your address is confirmed. <a href=\"%1\">Return to Qorvel</a>.</p>")
                           .arg(Page::escaped(location))),
            location);
    }
    case EmailAccounts::LinkOutcome::Invalid:
        return Page::message(410, QStringLiteral("Link expired"),
                             QStringLiteral("This confirmation link is invalid or has expired. "
                                            "Ask Qorvel to send a new confirmation email."));
    case EmailAccounts::LinkOutcome::Failed:
        break;
    }
    return Page::message(500, QStringLiteral("Not confirmed"), QStringLiteral("The address could not be confirmed. Try again."));
}

HttpReply AccountPages::passwordResetForm(const HttpRequest &request) const
{
    const QString token = request.query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    if (!m_accounts.isResetTokenUsable(token))
        return resetLinkExpired();
    return Page::page(200, QStringLiteral("Choose a new password"),
                      QStringLiteral("<form method=\"post\" action=\"/auth/reset-password\">"
                                     "<input type=\"hidden\" name=\"token\" value=\"%1\">"
                                     "<p><label>New password (8 to 128 characters)<br>"
                                     "<input type=\"password\" name=\"password\" minlength=\"8\" maxlength=\"128\" "
                                     "required autocomplete=\"new-password\"></label></p>"
                                     "<p><button type=\"submit\">Change password</button></p></form>")
                          .arg(Page::escaped(token)));
}

void AccountPages::passwordReset(const HttpRequest &request, const Answer &answer)
{
    const QUrlQuery form(QString::fromUtf8(request.body).replace(QLatin1Char('+'), QLatin1Char(' ')));
    m_accounts.resetPassword(
        form.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded),
        form.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded),
        [answer](const std::optional<QString> &refusal) {
            if (!refusal)
                answer(Page::message(200, QStringLiteral("Password changed"),
                                     QStringLiteral("Your password was changed. Sign in to Qorvel with it.")));
            else if (*refusal == QLatin1String("invalid_password"))
                answer(Page::message(400, QStringLiteral("Password not changed"),
                                     QStringLiteral("Use a password between 8 and 128 characters.")));
            else
                answer(resetLinkExpired());
        });
}

HttpReply AccountPages::outbox(const HttpRequest &request) const
{
    if (!m_outbox.isSecret(request.path.mid(QStringLiteral("/outbox/").size())))
        return errorReply(404, "not_found");
    const QList<OutboxMessage> messages = m_outbox.messages();
    QString body = QStringLiteral("<p>This local service sends no e-mail. Each message it would send is "
                                  "listed here, newest first.</p>");
    if (messages.isEmpty()) {
        body += QStringLiteral("<p>No messages yet.</p>");
    } else {
        body += QStringLiteral("<table><tr><th>Sent (UTC)</th><th>To</th><th>Message</th><th>Link</th></tr>");
        for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
            const QString kind = it->kind == QLatin1String("confirmation")    ? QStringLiteral("Confirm your email")
                : it->kind == QLatin1String("authenticator") ? QStringLiteral("Set up your authenticator app")
                                                             : QStringLiteral("Reset your password");
            const QString link = it->link.toString(QUrl::FullyEncoded);
            body += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td><a href=\"%4\">%4</a></td></tr>")
                        .arg(Page::escaped(it->sentAt.toString(Qt::ISODate)), Page::escaped(it->email),
                             Page::escaped(kind), Page::escaped(link));
        }
        body += QStringLiteral("</table>");
    }
    return Page::page(200, QStringLiteral("Qorvel outbox"), body);
}

HttpReply AccountPages::index()
{
    // No link to the outbox: its address, with its secret, is printed where the service was started.
    return Page::page(200, QStringLiteral("Qorvel local service"),
                      QStringLiteral("<p>The local Qorvel service is running. Its e-mails are listed at the outbox "
                                     "address it printed when it started.</p>"));
}

} // namespace qorvel::server
