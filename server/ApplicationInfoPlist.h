#pragma once

#include "server/LocalQorvelService.h"

#include <QByteArray>
#include <QFile>

namespace qorvel::server {

// The application's built-in property list (at `builtPlistPath`) made a test-backend build that
// reaches `service`: its channel, its endpoints and the CA it trusts for them. Placed as Info.plist
// beside a copy of the application, it wins over the built-in one. Empty when the list is unreadable.
inline QByteArray applicationInfoPlist(const QString &builtPlistPath, const LocalQorvelService &service)
{
    QFile built(builtPlistPath);
    if (!built.open(QIODevice::ReadOnly))
        return {};
    QByteArray plist = built.readAll();
    plist.replace("<key>QorvelBuildChannel</key>\n  <string>production</string>",
                  "<key>QorvelBuildChannel</key>\n  <string>vps</string>");
    const QByteArray extra = "  <key>QorvelVPSAuthBackend</key>\n  <string>supabase</string>\n"
                             "  <key>QorvelVPSEndpoint</key>\n  <string>" + service.correctionUrl().toEncoded() + "</string>\n"
                             "  <key>QorvelVPSAuthEndpoint</key>\n  <string>" + service.authUrl().toEncoded() + "</string>\n"
                             "  <key>QorvelTrustedCAFile</key>\n  <string>" + service.caCertificatePath().toUtf8() + "</string>\n";
    plist.insert(plist.lastIndexOf("</dict>"), extra);
    return plist;
}

} // namespace qorvel::server
