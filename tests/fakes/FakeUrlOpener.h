#pragma once

#include "platform/UrlOpener.h"

#include <QList>

namespace qorvel::test {

// Records the URLs it is asked to open; answers `accepts`.
class FakeUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl &url) override
    {
        opened.append(url);
        return accepts;
    }
    QList<QUrl> opened;
    bool accepts = true;
};

} // namespace qorvel::test
