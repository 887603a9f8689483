// The round's selections: a range asked for and waited for until the field reports it, a caret that
// tells whether the page runs, a manager's copy of a selection, and the caret left after the last change.
#include "capture/InPlaceRound.h"

#include "capture/FieldCharacters.h"
#include "capture/PasteboardCopySession.h"
#include "core/Logging.h"
#include "platform/KeystrokePoster.h"

#include <QTextBoundaryFinder>

namespace qorvel {

using namespace FieldCharacters;

namespace {
const QLoggingCategory &lcInsertion() { return logCategory("TextInsertion"); }
} // namespace

QCoro::Task<bool> InPlaceRound::selectByKeys(const Change &c)
{
    const bool caret = co_await select(c.element, AXTextRange{c.range.location, 0});
    if (!caret || !stillOurs())
        co_return false;
    QList<SyntheticKeyEvent> keys{{ModifierKey::shift, true}};
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, QString(c.original).remove(QChar(0xFEFF)));
    while (graphemes.toNextBoundary() > 0)
        keys << SyntheticKeyEvent{124, true} << SyntheticKeyEvent{124, false};
    keys << SyntheticKeyEvent{ModifierKey::shift, false};
    if (!m_guard.poster->postUnlessUserTyped(keys, m_guard.keyPresses))
        co_return false;
    // Keys are sent once: their selection has the time a selection asked for has in all.
    co_return co_await reported(c.element, c.range, selectionWait * ((1 << selectionAttempts) - 1));
}

QCoro::Task<bool> InPlaceRound::reported(AXElement element, AXTextRange range, double wait,
                                         std::optional<AXTextRange> *shown)
{
    for (const double start = t.clock.now();;) {
        const std::optional<AXTextRange> now = co_await t.accessibility.textSelection(element);
        if (shown)
            *shown = now;
        if (now == range)
            co_return true;
        if (t.clock.now() - start >= wait || m_guard.userActed())
            co_return false;
        const bool slept = co_await t.sleeper.sleepUnlessCancelled(poll, m_copy.token);
        if (!slept || m_copy.token.isCancelled())
            co_return false;
    }
}

QCoro::Task<bool> InPlaceRound::select(AXElement element, AXTextRange range)
{
    // A browser may drop a selection asked for right after a paste (Firefox does: the field then shows
    // a caret of the editor's), and a busy one take long to show it: asked again soon, then after ever
    // longer waits; the first of a correction, from a browser still busy with the copy, as long as it
    // takes within its bound. Never asked again once the user has acted: their key may have replaced
    // the selection, and the range would hold theirs. Nor while the field still shows what it showed
    // before the first request: the page has not got to it yet, and a request queued behind the user's
    // click would take the focus back from them once the page runs again.
    const std::optional<AXTextRange> before = co_await t.accessibility.textSelection(element);
    std::optional<AXTextRange> shown = before;
    double wait = selectionWait;
    const double start = t.clock.now();
    double askedAt = start;
    for (int attempt = 0;; ++attempt, wait *= 2) {
        if (!stillOurs())
            co_return false;
        if (attempt == 0 || shown != before) {
            askedAt = t.clock.now();
            const bool asked = co_await t.accessibility.selectText(element, range);
            if (!asked)
                co_return false;
        }
        const bool selected = co_await reported(element, range, wait, &shown);
        if (selected)
            m_selectionLatency = t.clock.now() - askedAt;
        if (selected || m_copy.token.isCancelled())
            co_return selected;
        qCInfo(lcInsertion).nospace() << "A selection asked for did not show within " << wait
                                      << " s; the field shows "
                                      << (shown ? QStringLiteral("%1+%2").arg(shown->location).arg(shown->length)
                                                : QStringLiteral("none"))
                                      << (shown == before ? ", as before it was asked" : "");
        const bool mayWaitLonger = m_made == 0 && t.clock.now() - start < firstSelectionBound;
        if (attempt + 1 >= selectionAttempts && !mayWaitLonger)
            co_return false;
    }
}

QCoro::Task<bool> InPlaceRound::pageAnswers(const Change &c)
{
    // A caret asks for no copy of the selection (a manager copies none) and is moved on by the change.
    const AXTextRange caret{c.range.location, 0};
    if (!stillOurs() || !co_await t.accessibility.selectText(c.element, caret))
        co_return false;
    co_return co_await reported(c.element, caret, pageAnswerWait);
}

QCoro::Task<bool> InPlaceRound::awaitManagersCopy(qint64 changeCount)
{
    // Until its copy has come and no other follows for a moment: a browser may tell of one selection
    // twice, and the manager copies it each time.
    Pasteboard &pasteboard = m_copy.session->pasteboard();
    const double until = t.clock.now() + managerCopyWait;
    std::optional<double> copiedAt;
    for (qint64 seen = changeCount; t.clock.now() < until;) {
        if (pasteboard.changeCount() != seen) {
            seen = pasteboard.changeCount();
            copiedAt = t.clock.now();
        } else if (copiedAt && t.clock.now() - *copiedAt >= managerQuiet) {
            break;
        }
        if (!stillOurs())
            co_return false;
        if (!co_await t.sleeper.sleepUnlessCancelled(std::min(0.01, until - t.clock.now()), m_copy.token))
            co_return false;
    }
    co_return stillOurs();
}

QCoro::Task<void> InPlaceRound::placeCaretAfter(const QList<FieldTextPiece> &pieces, const QList<FieldTextEdit> &edits)
{
    // Where the copied text ended, as a paste leaves the caret: the end of the selection, or of the
    // field's last editable piece.
    int last = -1;
    qsizetype end = 0;
    for (int p = int(pieces.size()) - 1; p >= 0 && last < 0; --p) {
        const FieldTextPiece &piece = pieces.at(p);
        if (m_live.selectionOnly ? bool(piece.selected)
                                 : piece.editable && !m_live.shown.pieces.at(p).element.isNull()) {
            last = p;
            end = m_live.selectionOnly ? piece.selected->second : piece.text.size();
        }
    }
    if (last < 0)
        co_return;
    qsizetype shift = 0;
    for (const FieldTextEdit &edit : edits)
        if (edit.piece == last && edit.to <= end)
            shift += edit.with.size() - (edit.to - edit.from);
    const QString text = FieldTextAlignment::applied(pieces, edits).at(last);
    const AXTextPiece &piece = m_live.shown.pieces.at(last);
    co_await t.accessibility.selectText(piece.element,
                                        AXTextRange{piece.offset + count(QStringView(text).left(end + shift)), 0});
}

} // namespace qorvel
