#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <functional>

namespace qorvel::server {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// Case-insensitive look-up in a header list; empty when absent.
QByteArray headerValue(const HeaderList &headers, const QByteArray &name);

struct HttpRequest {
    QByteArray method;
    QString path;    // decoded path without the query
    QUrlQuery query;
    HeaderList headers;
    QByteArray body;
    QByteArray header(const QByteArray &name) const { return headerValue(headers, name); }
};

struct HttpReply {
    int status = 200;
    HeaderList headers;
    QByteArray body;
    // When set, told once whether the reply reached the client: true once its last byte has left for
    // the client, false when the client went away before (or was gone already).
    std::function<void(bool delivered)> delivered = {};
};

// How a handler answers a request, at once or later.
using Answer = std::function<void(const HttpReply &reply)>;

// A JSON reply that no cache keeps; `errorReply` has the body {"error": code}.
HttpReply jsonReply(int status, const QJsonObject &body);
HttpReply errorReply(int status, const char *code);

// What an action of the JSON endpoints answers, before it is written as an HTTP reply.
struct JsonReply {
    int status = 200;
    QJsonObject body;
    HeaderList headers = {};
};
// The refusal {"error": code}.
JsonReply failure(int status, const char *code);
HttpReply httpReply(const JsonReply &reply);

// A string member of a JSON object; empty when absent or not a string.
QString stringMember(const QJsonObject &object, const char *name);

} // namespace qorvel::server
