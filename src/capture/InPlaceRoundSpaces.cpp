// The round's spaces beside a change: which characters stand beside it, and a space a browser or an
// editor made non-breaking there, put back where the editor takes that in one step.
#include "capture/InPlaceRound.h"

#include "capture/FieldCharacters.h"
#include "core/Logging.h"
#include "platform/KeystrokePoster.h"

namespace qorvel {

using namespace FieldCharacters;

namespace {
const QLoggingCategory &lcInsertion() { return logCategory("TextInsertion"); }
} // namespace

QList<InPlaceRound::Neighbour> InPlaceRound::neighboursOf(const FieldTextEdit &edit, const Change &c) const
{
    // The characters beside the change, where they stand once it is made: in its own element, or in
    // the piece before or after it.
    QList<Neighbour> neighbours;
    const QList<AXTextPiece> &now = m_live.shown.pieces;
    const auto beside = [this](const AXElement &in, qint64 at, qsizetype piece, qsizetype index, bool after) {
        const QString &run = m_texts.at(piece);
        Neighbour neighbour{in, at, run.at(index), {}, 0, run.contains(QChar(noBreakSpace))};
        const QString beyond = after ? graphemeFrom(run, index + 1) : graphemeUpTo(run, index);
        if (!beyond.isEmpty() && !beyond.front().isSpace() && withoutMarks(beyond) == beyond) {
            neighbour.beyond = beyond;
            neighbour.beyondAt = after ? at + 1 : at - count(beyond);
        }
        return neighbour;
    };
    const auto editableAt = [&now](qsizetype piece) {
        return piece >= 0 && piece < now.size() && !now.at(piece).element.isNull() && now.at(piece).editable;
    };
    const qsizetype changedEnd = edit.from + edit.with.size();
    if (edit.from > 0)
        neighbours.append(beside(c.element, c.range.location - 1, edit.piece, edit.from - 1, false));
    else if (editableAt(edit.piece - 1) && !m_texts.at(edit.piece - 1).isEmpty())
        neighbours.append(beside(now.at(edit.piece - 1).element,
                                 now.at(edit.piece - 1).offset + count(m_texts.at(edit.piece - 1)) - 1,
                                 edit.piece - 1, m_texts.at(edit.piece - 1).size() - 1, false));
    if (changedEnd < m_texts.at(edit.piece).size())
        neighbours.append(beside(c.element, c.range.location + count(edit.with), edit.piece, changedEnd, true));
    else if (editableAt(edit.piece + 1) && !m_texts.at(edit.piece + 1).isEmpty())
        neighbours.append(beside(now.at(edit.piece + 1).element, now.at(edit.piece + 1).offset, edit.piece + 1, 0, true));
    return neighbours;
}

QCoro::Task<InPlaceRound::Step> InPlaceRound::keepSpaces(QList<Neighbour> neighbours)
{
    // A browser's or an editor's own editing may turn a space beside a change at the edge of a
    // formatted run into a non-breaking one, as it does for the user's own typing. It is put back only
    // where the editor takes that in one step: an editor of the page's markup turns such a space back
    // itself when a key is typed in its run (Chromium's deletion makes the space after a run's end
    // non-breaking whenever that run's last characters are replaced), so the character beyond it is
    // typed over itself, which leaves every word as it was. Elsewhere a space typed back is turned
    // again, or lands inside the run: it stays as the browser made it.
    if (!m_live.editsMarkup)
        co_return Step::made;
    KeystrokePoster &poster = *m_guard.poster;
    for (const Neighbour &neighbour : neighbours) {
        if (neighbour.was != u' ' || neighbour.at < 0 || neighbour.element.isNull())
            continue;
        qint64 length = 0;
        const std::optional<bool> turned = co_await t.accessibility.textReads(
            neighbour.element, AXTextRange{neighbour.at, 1}, QString(QChar(noBreakSpace)), std::nullopt, &length);
        if (turned != true)
            continue;
        // Where there is no character beyond, or the run holds a non-breaking space of the user's (which
        // the editor would turn too), the space stays.
        if (neighbour.beyond.isEmpty() || neighbour.runHasOtherNbsp) {
            qCInfo(lcInsertion) << "A space beside a change became non-breaking and cannot be put back";
            continue;
        }
        qCInfo(lcInsertion) << "A space beside a change became non-breaking; the editor puts it back";
        const AXTextRange beyond{neighbour.beyondAt, count(neighbour.beyond)};
        const bool selectedNow = co_await select(neighbour.element, beyond);
        if (!stillOurs())
            co_return Step::userActed;
        if (!selectedNow || !poster.typeText(neighbour.beyond, m_guard.keyPresses)) {
            if (!stillOurs())
                co_return Step::userActed;
            continue;
        }
        const Shown shown = co_await awaitSpace(neighbour, length);
        if (shown == Shown::userActed)
            co_return Step::userActed;
    }
    co_return Step::made;
}

QCoro::Task<InPlaceRound::Shown> InPlaceRound::awaitSpace(const Neighbour &neighbour, qint64 length)
{
    // Only the space itself is looked at: the field reads as corrected either way.
    for (const double start = t.clock.now();;) {
        const std::optional<bool> reads = co_await t.accessibility.textReads(
            neighbour.element, AXTextRange{neighbour.at, 1}, QStringLiteral(" "), length);
        if (reads == true)
            co_return Shown::yes;
        if (m_guard.userActed())
            co_return Shown::userActed;
        if (!reads || t.clock.now() - start >= strayBound)
            co_return Shown::no;
        const bool slept = co_await t.sleeper.sleepUnlessCancelled(poll, m_copy.token);
        if (!slept)
            co_return Shown::no;
    }
}

} // namespace qorvel
