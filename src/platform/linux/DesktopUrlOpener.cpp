#include "platform/UrlOpener.h"
#include "platform/linux/LinuxAdapters.h"

#include <QDesktopServices>

namespace qorvel {

namespace {
class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl &url) override { return url.isValid() && QDesktopServices::openUrl(url); }
};
} // namespace

std::unique_ptr<UrlOpener> makeDesktopUrlOpener()
{
    return std::make_unique<DesktopUrlOpener>();
}

} // namespace qorvel
