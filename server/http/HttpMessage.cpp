#include "server/http/HttpMessage.h"

#include <QJsonDocument>

namespace qorvel::server {

QByteArray headerValue(const HeaderList &headers, const QByteArray &name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

HttpReply jsonReply(int status, const QJsonObject &body)
{
    HttpReply reply;
    reply.status = status;
    reply.headers = {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}};
    reply.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return reply;
}

HttpReply errorReply(int status, const char *code)
{
    return httpReply(failure(status, code));
}

JsonReply failure(int status, const char *code)
{
    return {status, QJsonObject{{QStringLiteral("error"), QString::fromLatin1(code)}}};
}

HttpReply httpReply(const JsonReply &reply)
{
    HttpReply http = jsonReply(reply.status, reply.body);
    http.headers += reply.headers;
    return http;
}

QString stringMember(const QJsonObject &object, const char *name)
{
    return object.value(QLatin1String(name)).toString();
}

} // namespace qorvel::server
