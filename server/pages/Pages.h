#pragma once

#include "server/http/HttpMessage.h"

#include <QList>
#include <QString>
#include <QUrl>

namespace qorvel::server {

struct OutboxMessage;

// The few HTML pages of the local service. Every value from outside is escaped.
namespace Pages {

QString escaped(const QString &text);
// A page of the service's style around `bodyHtml` (already escaped).
HttpReply page(int status, const QString &title, const QString &bodyHtml);
HttpReply redirect(const QString &location);
HttpReply message(int status, const QString &title, const QString &text);
HttpReply outbox(const QList<OutboxMessage> &messages);
HttpReply index();
HttpReply passwordResetForm(const QString &token);

} // namespace Pages

} // namespace qorvel::server
