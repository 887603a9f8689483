#include "server/pages/Pages.h"

#include "server/LocalQorvelService.h"

namespace qorvel::server::Pages {

QString escaped(const QString &text)
{
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&#39;"));
}

HttpReply page(int status, const QString &title, const QString &bodyHtml)
{
    const QString html = QStringLiteral(
                             "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                             "<title>%1</title><style>"
                             "body{font-family:sans-serif;max-width:46em;margin:2em auto;padding:0 1em;color:#222}"
                             "table{border-collapse:collapse;width:100%}td,th{text-align:left;padding:.4em;"
                             "border-bottom:1px solid #ddd;vertical-align:top}a{word-break:break-all}"
                             "</style></head><body><h1>%1</h1>%2</body></html>\n")
                             .arg(escaped(title), bodyHtml);
    HttpReply reply;
    reply.status = status;
    reply.headers = {{"Content-Type", "text/html; charset=utf-8"},
                     {"Cache-Control", "no-store"},
                     {"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'"},
                     {"Referrer-Policy", "no-referrer"}};
    reply.body = html.toUtf8();
    return reply;
}

HttpReply redirect(const QString &location)
{
    HttpReply reply = page(302, QStringLiteral("Email confirmed"),
                           QStringLiteral("<p>Your address is confirmed. <a href=\"%1\">Return to Qorvel</a>.</p>")
                               .arg(escaped(location)));
    reply.headers.append({QByteArray("Location"), location.toUtf8()});
    return reply;
}

HttpReply message(int status, const QString &title, const QString &text)
{
    return page(status, title, QStringLiteral("<p>%1</p>").arg(escaped(text)));
}

HttpReply outbox(const QList<OutboxMessage> &messages)
{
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
                        .arg(escaped(it->sentAt.toString(Qt::ISODate)), escaped(it->email), escaped(kind),
                             escaped(link));
        }
        body += QStringLiteral("</table>");
    }
    return page(200, QStringLiteral("Qorvel outbox"), body);
}

HttpReply index()
{
    // No link to the outbox: its address, with its secret, is printed where the service was started.
    return page(200, QStringLiteral("Qorvel local service"),
                QStringLiteral("<p>The local Qorvel service is running. Its e-mails are listed at the outbox "
                               "address it printed when it started.</p>"));
}

HttpReply passwordResetForm(const QString &token)
{
    return page(200, QStringLiteral("Choose a new password"),
                QStringLiteral("<form method=\"post\" action=\"/auth/reset-password\">"
                               "<input type=\"hidden\" name=\"token\" value=\"%1\">"
                               "<p><label>New password (8 to 128 characters)<br>"
                               "<input type=\"password\" name=\"password\" minlength=\"8\" maxlength=\"128\" "
                               "required autocomplete=\"new-password\"></label></p>"
                               "<p><button type=\"submit\">Change password</button></p></form>")
                    .arg(escaped(token)));
}

} // namespace qorvel::server::Pages
