#pragma once

#include "server/http/HttpMessage.h"

#include <QString>

namespace qorvel::server {

// The frame of the service's few HTML pages. Every value from outside is escaped.
namespace Page {

QString escaped(const QString &text);
// A page of the service's style around `bodyHtml` (already escaped).
HttpReply page(int status, const QString &title, const QString &bodyHtml);
HttpReply message(int status, const QString &title, const QString &text);
QString hiddenInput(const QString &name, const QString &value);
// The reply, sending the browser on to `location`.
HttpReply withLocation(HttpReply reply, const QString &location);

} // namespace Page

} // namespace qorvel::server
