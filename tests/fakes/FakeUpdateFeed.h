#pragma once

#include "core/Sleeper.h"
#include "platform/UpdateFeed.h"

#include <QList>

#include <functional>
#include <optional>

namespace qorvel::test {

// A release feed that answers as scripted: a report or an error, at once or when released.
class FakeUpdateFeed final : public UpdateFeed {
public:
    QCoro::Task<UpdateFeedReport> read(CancelToken token = {}) override;

    // Reads wait until release() while this is set, so a test can observe a check in flight.
    void setHeld(bool held) { m_held = held; }
    void release();

    void answer(UpdateFeedReport report)
    {
        m_report = std::move(report);
        m_error.reset();
    }
    void fail(UpdateFeedError::Kind kind)
    {
        m_error = UpdateFeedError(kind);
    }
    // Shorthand: the feed's newest release is `version` (shown as `displayVersion`).
    void offer(const QString &version, const QString &displayVersion,
               const QUrl &page = QUrl(QStringLiteral("https://qorvel.example/download")));

    int reads = 0;

private:
    UpdateFeedReport m_report;
    std::optional<UpdateFeedError> m_error;
    bool m_held = false;
    QList<detail::Waker *> m_waiting;
};

} // namespace qorvel::test
