#pragma once

#include <QUrl>

namespace qorvel {

// Opens a URL with the user's default handler (the browser for web pages).
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when no handler accepted it.
    virtual bool open(const QUrl &url) = 0;
    static UrlOpener &system();
};

} // namespace qorvel
