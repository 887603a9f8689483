#include "capture/PasteboardCopySession.h"

#include "capture/PasteboardTypes.h"

#include <algorithm>

namespace qorvel {

PasteboardCopySession::PasteboardCopySession(Pasteboard &pasteboard, PasteboardSnapshot snapshot)
    : m_pasteboard(pasteboard), m_snapshot(std::move(snapshot))
{
}

QCoro::Task<std::shared_ptr<PasteboardCopySession>> PasteboardCopySession::begin(Pasteboard &pasteboard)
{
    PasteboardSnapshot snapshot = co_await PasteboardSnapshot::capture(pasteboard);
    co_return std::make_shared<PasteboardCopySession>(pasteboard, std::move(snapshot));
}

QByteArray PasteboardCopySession::sentinelValue() { return QByteArrayLiteral("copy-pending"); }

qint64 PasteboardCopySession::prepareForCopy()
{
    // Never an empty clipboard: clipboard managers put old content back into one, which would look
    // like the target's answer.
    if (!m_copiedApplication)
        m_copiedApplication = m_pasteboard.focusedApplication();
    m_pasteboard.write({{PasteboardTypes::transientMarker(), sentinelValue()}});
    m_pasteboard.awaitCopy();
    m_didClear = true;
    m_restoredChangeCount.reset();
    return m_pasteboard.changeCount();
}

void PasteboardCopySession::noteUnansweredCopy() { ++m_unansweredCopies; }

void PasteboardCopySession::noteAnswer(double seconds) { m_slowestAnswer = std::max(m_slowestAnswer, seconds); }

void PasteboardCopySession::restore()
{
    if (!m_didClear)
        return;
    m_snapshot.restore(m_pasteboard);
    m_restoredChangeCount = m_pasteboard.changeCount();
}

} // namespace qorvel
