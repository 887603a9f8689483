#include "FakeUpdateFeed.h"

namespace qorvel::test {

QCoro::Task<UpdateFeedReport> FakeUpdateFeed::read(CancelToken token)
{
    ++reads;
    token.throwIfCancelled();
    if (m_held) {
        detail::Waker waker;
        m_waiting.append(&waker);
        try {
            co_await detail::waitForWake(waker, token);
        } catch (...) {
            m_waiting.removeAll(&waker);
            throw;
        }
        m_waiting.removeAll(&waker);
    }
    if (m_error)
        throw *m_error;
    // A copy: QCoro moves from whatever lvalue co_return names.
    co_return UpdateFeedReport(m_report);
}

void FakeUpdateFeed::release()
{
    m_held = false;
    for (detail::Waker *waker : std::as_const(m_waiting))
        waker->wake();
}

void FakeUpdateFeed::offer(const QString &version, const QString &displayVersion, const QUrl &page)
{
    answer(UpdateFeedReport{UpdateFeedItem{version, displayVersion, page}, 0, {}});
}

} // namespace qorvel::test
