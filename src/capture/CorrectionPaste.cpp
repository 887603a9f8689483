#include "capture/CorrectionPaste.h"

#include "capture/ClipboardChangeWait.h"
#include "capture/PasteboardCopySession.h"
#include "capture/PasteboardTypes.h"
#include "capture/TransientPasteboardWrite.h"
#include "core/Logging.h"
#include "platform/Pasteboard.h"

#include <QUuid>

#include <algorithm>
#include <memory>

namespace qorvel {

namespace {

const QLoggingCategory &lcInsertion() { return logCategory("TextInsertion"); }

// A request for one of these is a paste of our item: its content, not our marker or a hint for
// clipboard histories. `item`: what we offer (empty when it could not be read back).
bool isPasteContent(const QString &type, const PasteboardValues &item, const QString &markerType)
{
    if (type == markerType || type == PasteboardTypes::passwordManagerHint()
        || TransientPasteboardWrite::clipboardManagerIgnoredTypes().contains(type))
        return false;
    return item.isEmpty() || std::any_of(item.cbegin(), item.cend(), [&](const auto &value) { return value.first == type; });
}

// Sets `taken` once the focused application fetches the content of `item`. A clipboard manager reads
// every item too, and the application may ask for other types first (a browser did, 16 ms after the
// keystroke): only the focused application's fetch of the item's content counts.
QMetaObject::Connection watchFetch(Pasteboard &pasteboard, const PasteboardValues &item, const QString &markerType,
                                   const std::shared_ptr<bool> &taken)
{
    return QObject::connect(&pasteboard, &Pasteboard::dataRequested, &pasteboard,
                            [taken, item, markerType](const QString &type, bool byFocusedApplication, quint32, bool) {
                                if (byFocusedApplication && isPasteContent(type, item, markerType))
                                    *taken = true;
                            });
}

// A paste the application has not fetched when the user's content comes back: that application
// alone is still answered with our item.
struct LatePaste {
    quint32 application = 0;
    PasteboardValues item;
    // The item is still served this long after the application fetched it: a paste asks for the types
    // and then the content, and may ask for more than one content type.
    double afterFetch = 0;
    std::function<void()> fetched;
    std::function<void(QString, bool)> missed;
};

// The plain text of the user's content, as a paste of it would insert it.
std::optional<QString> plainTextOf(const PasteboardSnapshot &snapshot)
{
    if (snapshot.items.isEmpty())
        return std::nullopt;
    for (const QString &type : {PasteboardTypes::plainTextUtf8(), PasteboardTypes::plainText(), QStringLiteral("UTF8_STRING")})
        for (const auto &[t, bytes] : snapshot.items.first().values)
            if (t == type)
                return QString::fromUtf8(bytes);
    return std::nullopt;
}

// After the restore: a manager that keeps the selections in step copies the selection our keys made
// (or our item) onto the clipboard on its next look, and an application may answer one of our Copies
// late; such a copy is put back to the user's content (a manager's for a while, a late answer however
// late), anything else written ends the watch and stays. A late paste is answered with our item
// meanwhile, and a late paste that got the user's content instead is told.
QCoro::Task<void> watchAfterRestore(Sleeper &sleeper, UptimeClock &clock, Pasteboard &pasteboard,
                                    TransientPasteboardWrite write, PasteboardSnapshot snapshot,
                                    std::optional<LatePaste> late, std::shared_ptr<CancelToken> current,
                                    CancelToken token)
{
    const double start = clock.now();
    qint64 restored = pasteboard.changeCount();
    // Our keys are behind us: a copy the user makes in the application from here on is theirs.
    write.userActionMark = pasteboard.userActionMark();
    bool serving = late && pasteboard.serveToApplication(late->application, late->item);
    const auto fetchedAt = std::make_shared<std::optional<double>>();
    // The user's actions up to here are behind the fetches looked at so far.
    const auto usersMark = std::make_shared<quint64>(*write.userActionMark);
    QMetaObject::Connection fetches;
    if (late) {
        fetches = QObject::connect(
            &pasteboard, &Pasteboard::dataRequested, &pasteboard,
            [fetchedAt, usersMark, &clock, &pasteboard, late = *late, markerType = write.markerType,
             usersText = plainTextOf(snapshot)](const QString &type, bool, quint32 application, bool servedItem) {
                if (application != late.application || *fetchedAt)
                    return;
                if (servedItem) {
                    if (!isPasteContent(type, late.item, markerType))
                        return;
                    *fetchedAt = clock.now();
                    if (late.fetched)
                        late.fetched();
                } else if (usersText && !usersText->isEmpty() && late.missed && PasteboardTypes::isPlainText(type)) {
                    // Our item went unfetched, and the user's content was fetched by the application our
                    // paste was sent to: ours late, or the user's own paste, once they have done what can
                    // paste there. Each such action may make one paste: seen since the last fetch, this
                    // one may be it.
                    const quint64 mark = pasteboard.userActionMark();
                    const bool mayBeUsers = pasteboard.userActedSince(*usersMark, application, Pasteboard::UserAction::paste);
                    *usersMark = mark;
                    late.missed(*usersText, mayBeUsers);
                }
            });
    }
    // Unless a newer restore has started its own watch: our item then went with our earlier offer.
    const auto endServing = [&] {
        if (serving && *current == token)
            pasteboard.endServingApplication();
        serving = false;
    };
    // A fetched item is served a little longer, for the rest of that paste's requests; else it is
    // watched for as long as nothing happens.
    const auto servedUntil = [&] {
        if (!serving || !*fetchedAt)
            return CorrectionPaste::watchPoll;
        return std::max(0.0, **fetchedAt + late->afterFetch - clock.now());
    };
    for (;;) {
        const bool echo = clock.now() < start + CorrectionPaste::managerEchoWindow;
        // A late paste unfetched is watched for as long as the clipboard holds the user's content we put back.
        const bool pasteOwed = late && !*fetchedAt;
        if (!serving && !echo && write.lateCopyAnswers <= 0 && !pasteOwed)
            break;
        // In the first seconds a manager's copy is looked for often; later, what comes is waited for.
        // Plain statements, not one conditional of two awaits: GCC 12 frees that temporary too early.
        bool goOn = false;
        if (echo)
            goOn = co_await sleeper.sleepUnlessCancelled(CorrectionPaste::fetchPoll, token);
        else
            goOn = co_await waitForClipboardEvent(pasteboard, sleeper, servedUntil(), token);
        if (!goOn)
            break;
        if (serving) {
            if (*fetchedAt && clock.now() >= **fetchedAt + late->afterFetch) {
                endServing();
            } else if (!pasteboard.isServingApplication()) {
                serving = false;
                qCInfo(lcInsertion) << "The correction is no longer kept for a late paste: the user may be pasting "
                                       "in the application, or another program took the clipboard";
            }
        }
        const qint64 seen = pasteboard.changeCount();
        if (seen == restored)
            continue;
        using Holder = TransientPasteboardWrite::Holder;
        Holder holder = Holder::someoneElse;
        if (echo || write.lateCopyAnswers > 0)
            holder = co_await write.holder(pasteboard);
        if (token.isCancelled())
            break;
        // Taken again while it was read: the newest owner is looked at next.
        if (pasteboard.changeCount() != seen)
            continue;
        if (holder == Holder::managersCopy && clock.now() >= start + CorrectionPaste::managerEchoWindow)
            holder = Holder::someoneElse;
        if (holder == Holder::someoneElse || holder == Holder::ourItem) {
            // Someone else's content now: they are served it, late paste or not.
            serving = false;
            break;
        }
        if (holder == Holder::lateCopyAnswer) {
            --write.lateCopyAnswers;
            qCInfo(lcInsertion) << "The application answered one of our Copies late; clipboard restored again";
        } else {
            qCDebug(lcInsertion) << "A clipboard manager copied our text after the restore; clipboard restored again";
        }
        snapshot.restore(pasteboard);
        restored = pasteboard.changeCount();
        if (serving)
            serving = pasteboard.serveToApplication(late->application, late->item);
    }
    QObject::disconnect(fetches);
    if (*fetchedAt)
        qCInfo(lcInsertion) << "The application fetched the correction after the clipboard came back";
    endServing();
}

const QList<EditingStep> &pasteSteps()
{
    static const QList<EditingStep> steps{EditingStep::paste};
    return steps;
}

// Puts the user's content back while the clipboard holds our item (or a copy of it that is still
// ours to undo), then watches it for a while.
QCoro::Task<void> restoreThenWatch(TransientPasteboardWrite write, PasteboardSnapshot snapshot, Pasteboard &pasteboard,
                                   Sleeper &sleeper, UptimeClock &clock, std::shared_ptr<CancelToken> watch,
                                   std::optional<LatePaste> late)
{
    const TransientPasteboardWrite::Holder holder = co_await write.holder(pasteboard);
    if (holder == TransientPasteboardWrite::Holder::someoneElse)
        co_return;
    snapshot.restore(pasteboard);
    if (holder == TransientPasteboardWrite::Holder::lateCopyAnswer) {
        --write.lateCopyAnswers;
        qCInfo(lcInsertion) << "The application answered one of our Copies late; clipboard restored";
    }
    watch->cancel();
    *watch = CancelToken();
    const CancelToken token = *watch;
    // Runs on its own; a QCoro task left unawaited finishes and frees itself.
    watchAfterRestore(sleeper, clock, pasteboard, write, snapshot, late, watch, token);
}

} // namespace

QCoro::Task<PasteOutcome> CorrectionPaste::pastePart(QString text, CopyRound copy, quint64 seenUserKeyPresses,
                                                    std::function<bool()> stillOurs)
{
    if (copy.token.isCancelled())
        co_return PasteOutcome::notSent;
    Pasteboard &pasteboard = copy.session->pasteboard();
    if (!m_lastPart)
        m_partTexts.clear();
    m_partTexts.append(text);
    const QString marker = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    TransientPasteboardWrite write =
        TransientPasteboardWrite::install(text, marker, PasteboardTypes::transientMarker(), pasteboard);
    const PasteboardValues item = write.values;
    const auto taken = std::make_shared<bool>(false);
    const QMetaObject::Connection fetched = watchFetch(pasteboard, item, write.markerType, taken);
    const std::optional<quint32> application = pasteboard.focusedApplication();
    // Right before the keystroke: the user's, and our item on the clipboard, put up again once if a
    // manager took the clipboard meanwhile.
    int reinstalls = 0;
    const std::function<bool()> lastCheck = [&] {
        if (!stillOurs())
            return false;
        if (pasteboard.changeCount() != write.changeCount && reinstalls++ < 2)
            write = TransientPasteboardWrite::install(text, marker, PasteboardTypes::transientMarker(), pasteboard);
        return pasteboard.changeCount() == write.changeCount;
    };
    const bool sent = co_await m_keys.send(pasteSteps(), copy.form, copy.token, seenUserKeyPresses, lastCheck);
    m_lastPart = LastPart{write, item, application, m_clock.now(), false};
    if (!sent) {
        QObject::disconnect(fetched);
        co_return PasteOutcome::notSent;
    }
    // Many parts in a row: looked for often, with no pause first; no longer once the user acts (a late
    // fetch is still served after the parts), nor a moment after another program took the clipboard:
    // no fetch of ours can come then but one already answered, whose notice follows.
    std::optional<double> displacedAt;
    while (!*taken && m_clock.now() - m_lastPart->sentAt < fetchBound && !copy.token.isCancelled() && stillOurs()) {
        // The count alone, which moves with every owner: a look at the owner is a round trip to the server.
        if (pasteboard.changeCount() != m_lastPart->write.changeCount) {
            if (!displacedAt)
                displacedAt = m_clock.now();
            else if (m_clock.now() - *displacedAt >= displacedNotice)
                break;
        }
        co_await m_sleeper.sleepUnlessCancelled(partFetchPoll, copy.token);
    }
    QObject::disconnect(fetched);
    m_lastPart->taken = *taken;
    if (*taken)
        co_return PasteOutcome::taken;
    co_return m_lastPart->write.isStillOurs(pasteboard) ? PasteOutcome::notTaken : PasteOutcome::displaced;
}

bool CorrectionPaste::lastPartTakenThenDisplaced(Pasteboard &pasteboard) const
{
    // Looked at every millisecond while a change is awaited: the count alone, as above.
    return m_lastPart && m_lastPart->taken && pasteboard.changeCount() != m_lastPart->write.changeCount;
}

QCoro::Task<void> CorrectionPaste::finishParts(CopyRound copy, qint64 changeCountBefore, double restoreDelay,
                                               QStringList selected, std::function<void()> fetchedLate)
{
    Pasteboard &pasteboard = copy.session->pasteboard();
    const PasteboardSnapshot snapshot = copy.session->snapshot();
    if (!m_lastPart) {
        co_await keepAfterSelections(snapshot, changeCountBefore, pasteboard, selected);
        co_return;
    }
    co_await m_restore.flush();
    // A manager's copy of any part, or of a selection of ours, is ours to undo.
    TransientPasteboardWrite write = m_lastPart->write;
    write.copiedTexts = selected + copy.session->copiedTexts() + m_partTexts;
    write.copiedApplication = copy.session->copiedApplication();
    std::optional<LatePaste> late;
    if (!m_lastPart->taken && m_lastPart->application)
        late = LatePaste{*m_lastPart->application, m_lastPart->item, restoreDelay, std::move(fetchedLate), {}};
    const bool fetchedInTime = m_lastPart->taken;
    m_lastPart.reset();
    if (!fetchedInTime) {
        co_await restoreThenWatch(write, snapshot, pasteboard, m_sleeper, m_clock, m_watch, late);
        co_return;
    }
    // A named value, not a temporary of the await: GCC 12 destroys such a temporary twice.
    const PasteRestoreScheduler::Restore restore = [snapshot, write, &pasteboard, &sleeper = m_sleeper,
                                                    &clock = m_clock, watch = m_watch] {
        const std::optional<LatePaste> noLatePaste;
        return restoreThenWatch(write, snapshot, pasteboard, sleeper, clock, watch, noLatePaste);
    };
    co_await m_restore.schedule(restoreDelay, restore);
}

void CorrectionPaste::abandonParts(const CopyRound &copy)
{
    if (!m_lastPart)
        return;
    // Nothing is awaited here: the clipboard still holds our last part when its count has not moved.
    Pasteboard &pasteboard = copy.session->pasteboard();
    if (m_lastPart->write.isStillOurs(pasteboard))
        copy.session->snapshot().restore(pasteboard);
    m_lastPart.reset();
}

QCoro::Task<void> CorrectionPaste::keepAfterSelections(PasteboardSnapshot snapshot, qint64 changeCount,
                                                      Pasteboard &pasteboard, QStringList selected)
{
    co_await m_restore.flush();
    // No item of ours: only a manager's copy of what we selected counts as ours to undo.
    TransientPasteboardWrite write{QString(), QString(), PasteboardTypes::transientMarker(), changeCount};
    write.copiedTexts = std::move(selected);
    if (pasteboard.changeCount() != changeCount) {
        const TransientPasteboardWrite::Holder holder = co_await write.holder(pasteboard);
        if (holder == TransientPasteboardWrite::Holder::managersCopy) {
            qCDebug(lcInsertion) << "A clipboard manager copied a selection of ours; clipboard restored";
            snapshot.restore(pasteboard);
        }
    }
    m_watch->cancel();
    *m_watch = CancelToken();
    const CancelToken token = *m_watch;
    const std::optional<LatePaste> noLatePaste;
    // Runs on its own; a QCoro task left unawaited finishes and frees itself.
    watchAfterRestore(m_sleeper, m_clock, pasteboard, write, snapshot, noLatePaste, m_watch, token);
}

QCoro::Task<void> CorrectionPaste::flushRestore()
{
    co_await m_restore.flush();
    m_watch->cancel();
}

CorrectionPaste::CorrectionPaste(CommandKeystrokes &keys, Sleeper &sleeper, UptimeClock &clock)
    : m_keys(keys), m_sleeper(sleeper), m_clock(clock), m_restore(sleeper)
{
}

QCoro::Task<PasteOutcome> CorrectionPaste::paste(QString text, CopyRound copy, double restoreDelay,
                                                QList<EditingStep> steps, std::optional<quint64> seenUserKeyPresses,
                                                PasteboardValues rich, int lateCopyAnswers,
                                                std::function<void()> fetchedLate, std::function<bool()> fieldUnchanged,
                                                std::function<void(QString, bool)> missedLate)
{
    if (copy.token.isCancelled())
        co_return PasteOutcome::notSent;
    const QString marker = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    Pasteboard &pasteboard = copy.session->pasteboard();
    TransientPasteboardWrite write =
        TransientPasteboardWrite::install(text, marker, PasteboardTypes::transientMarker(), pasteboard, rich);
    write.copiedTexts = copy.session->copiedTexts();
    write.lateCopyAnswers = lateCopyAnswers;
    write.copiedApplication = copy.session->copiedApplication();
    // Our item as we offer it, to go on answering a late paste with it after the restore.
    const PasteboardValues item = write.values;

    const auto taken = std::make_shared<bool>(false);
    const QMetaObject::Connection fetched = watchFetch(pasteboard, item, write.markerType, taken);
    const std::optional<quint32> application = pasteboard.focusedApplication();
    bool fieldChanged = false;
    // A named value, not a temporary of the await: GCC 12 frees those too early.
    const std::function<bool()> lastCheck = [&] {
        fieldChanged = fieldUnchanged && !fieldUnchanged();
        return !fieldChanged;
    };
    const bool pasteSent = co_await m_keys.send(steps, copy.form, copy.token, seenUserKeyPresses, lastCheck);
    if (!pasteSent) {
        QObject::disconnect(fetched);
        const std::optional<LatePaste> noLatePaste;
        co_await restoreThenWatch(write, copy.session->snapshot(), pasteboard, m_sleeper, m_clock, m_watch, noLatePaste);
        co_return fieldChanged ? PasteOutcome::fieldChanged : PasteOutcome::notSent;
    }
    // Measured on the clock: on a loaded machine every pause lasts longer than asked.
    const double sentAt = m_clock.now();
    // A cancelled wait ends at once.
    co_await m_sleeper.sleepUnlessCancelled(pastePause, copy.token);
    while (!*taken && m_clock.now() - sentAt < fetchBound && !copy.token.isCancelled())
        co_await m_sleeper.sleepUnlessCancelled(fetchPoll, copy.token);
    QObject::disconnect(fetched);

    const PasteboardSnapshot snapshot = copy.session->snapshot();
    if (!*taken) {
        qCInfo(lcInsertion) << "The application did not fetch the correction in time; clipboard restored, the "
                               "correction kept for its paste";
        std::optional<LatePaste> late;
        if (application)
            late = LatePaste{*application, item, restoreDelay, std::move(fetchedLate), std::move(missedLate)};
        co_await restoreThenWatch(write, snapshot, pasteboard, m_sleeper, m_clock, m_watch, late);
        co_return PasteOutcome::notTaken;
    }
    // Only while the clipboard still holds our item: a copy the user made meanwhile stays. A named
    // value, not a temporary of the await: GCC 12 destroys such a temporary twice.
    const PasteRestoreScheduler::Restore restore = [snapshot, write, &pasteboard, &sleeper = m_sleeper,
                                                    &clock = m_clock, watch = m_watch] {
        const std::optional<LatePaste> noLatePaste;
        return restoreThenWatch(write, snapshot, pasteboard, sleeper, clock, watch, noLatePaste);
    };
    co_await m_restore.schedule(restoreDelay, restore);
    qCDebug(lcInsertion).nospace() << "Correction paste fetched; clipboard restore in "
                                   << qint64(restoreDelay * 1000) << " ms";
    co_return PasteOutcome::taken;
}

} // namespace qorvel
