#include "platform/UrlOpener.h"

#include <QDesktopServices>

namespace qorvel {

namespace {
class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl &url) override { return url.isValid() && QDesktopServices::openUrl(url); }
};
} // namespace

UrlOpener &UrlOpener::system()
{
    static DesktopUrlOpener opener;
    return opener;
}

} // namespace qorvel
