#include "server/pages/Page.h"

namespace qorvel::server::Page {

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

HttpReply message(int status, const QString &title, const QString &text)
{
    return page(status, title, QStringLiteral("<p>%1</p>").arg(escaped(text)));
}

QString hiddenInput(const QString &name, const QString &value)
{
    return QStringLiteral("<input type=\"hidden\" name=\"%1\" value=\"%2\">").arg(escaped(name), escaped(value));
}

HttpReply withLocation(HttpReply reply, const QString &location)
{
    reply.headers.append({QByteArray("Location"), location.toUtf8()});
    return reply;
}

} // namespace qorvel::server::Page
