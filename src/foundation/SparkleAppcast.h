#pragma once

#include "platform/UpdateFeed.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace qorvel {

// One <item> of an appcast, as written (trimmed), before any check.
struct SparkleAppcastItem {
    QString version;            // sparkle:version (element, else the enclosure's attribute)
    QString shortVersionString; // sparkle:shortVersionString (likewise)
    QString link;               // <link>: the release's page
    QString channel;            // sparkle:channel: releases of another channel are not ours
    QString enclosureURL;       // <enclosure url=...>
    QString enclosureLength;    // <enclosure length=...>
    QString edSignature;        // <enclosure sparkle:edSignature=...>, base64
};

// The appcast (an RSS 2.0 feed in Sparkle's format) and the checks an item must pass.
//
// Nothing is downloaded, so the archive itself cannot be verified. Instead each item's
// sparkle:edSignature is an Ed25519 signature over the item's statement (`signedStatement`): the
// UTF-8 lines
//     qorvel-appcast-item-1
//     <sparkle:version>
//     <sparkle:shortVersionString, or empty>
//     <enclosure url>
//     <enclosure length, or empty>
//     <link, or empty>
// joined by "\n" with no final line break. It vouches for everything this application uses of the
// item: the version compared, the version shown, and the page it opens. A release is signed with
//     openssl pkeyutl -sign -rawin -inkey key.pem -in statement | base64 -w0
// and "SUPublicEDKey" is the key's raw public half:
//     openssl pkey -in key.pem -pubout -outform DER | tail -c 32 | base64
class SparkleAppcast {
public:
    static inline const QString sparkleNamespace = QStringLiteral("http://www.andymatuschak.org/xml-namespaces/sparkle");

    // Throws UpdateFeedError::malformed for anything that is not a readable rss/channel feed.
    static QList<SparkleAppcastItem> parse(const QByteArray &xml);

    // Empty when a field holds a line break, which would make the statement ambiguous.
    static std::optional<QByteArray> signedStatement(const SparkleAppcastItem &item);

    // "SUPublicEDKey": base64 of the raw 32-byte key; empty when it is anything else.
    static std::optional<QByteArray> decodePublicKey(const QString &text);

    // Keeps the items of the default channel whose signature holds and whose page is https, and
    // reports the newest of them.
    static UpdateFeedReport evaluate(const QList<SparkleAppcastItem> &items, const QByteArray &publicKey);
};

} // namespace qorvel
