#pragma once

#include "StandinHttpServer.h"

#include <QList>
#include <QString>
#include <QUrl>

namespace qorvel::standin {

struct OutboxMessage;

// The few HTML pages of the local service. Every value from outside is escaped.
namespace StandinPages {

// A page with the service's style; `bodyHtml` must already be escaped.
HttpReply page(int status, const QString &title, const QString &bodyHtml);
QString escaped(const QString &text);
HttpReply redirect(const QString &location);
HttpReply message(int status, const QString &title, const QString &text);
HttpReply outbox(const QList<OutboxMessage> &messages);
HttpReply index(const QUrl &outboxUrl);
HttpReply passwordResetForm(const QString &token);

} // namespace StandinPages

} // namespace qorvel::standin
