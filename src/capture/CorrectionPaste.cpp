#include "capture/CorrectionPaste.h"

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

// A paste the focused application has not fetched when the user's content comes back: that
// application alone is still answered with our item.
struct LatePaste {
    quint32 application = 0;
    PasteboardValues item;
    // On the clock: the latest a paste there is still taken for ours.
    double until = 0;
    // The item is still served this long after the application fetched it: a paste asks for the types
    // and then the content, and may ask for more than one content type.
    double afterFetch = 0;
    std::function<void()> fetched;
    // Nothing the user did since our keystroke makes a paste there theirs.
    std::function<bool()> untouched;
};

// After the restore: a manager that keeps the selections in step copies the selection our keys made
// (or our item) onto the clipboard on its next look, and an application may answer one of our Copies
// late; such a copy is put back to the user's content for a while, anything else written ends the
// watch and stays. A late paste is answered with our item meanwhile.
QCoro::Task<void> watchAfterRestore(Sleeper &sleeper, UptimeClock &clock, Pasteboard &pasteboard,
                                    TransientPasteboardWrite write, PasteboardSnapshot snapshot,
                                    std::optional<LatePaste> late, std::shared_ptr<CancelToken> current,
                                    CancelToken token)
{
    const double start = clock.now();
    qint64 restored = pasteboard.changeCount();
    bool serving = late && pasteboard.serveToApplication(late->application, late->item);
    const auto fetchedAt = std::make_shared<std::optional<double>>();
    QMetaObject::Connection fetches;
    if (serving)
        fetches = QObject::connect(
            &pasteboard, &Pasteboard::dataRequested, &pasteboard,
            [fetchedAt, &clock, item = late->item, markerType = write.markerType,
             fetched = late->fetched](const QString &type, bool byFocusedApplication) {
                if (!byFocusedApplication || *fetchedAt || !isPasteContent(type, item, markerType))
                    return;
                *fetchedAt = clock.now();
                if (fetched)
                    fetched();
            });
    // Unless a newer restore has started its own watch: our item then went with our earlier offer.
    const auto endServing = [&] {
        if (serving && *current == token)
            pasteboard.endServingApplication();
        serving = false;
    };
    while (serving || clock.now() < start + CorrectionPaste::managerEchoWindow) {
        const bool ranOut = co_await sleeper.sleepUnlessCancelled(CorrectionPaste::fetchPoll, token);
        if (!ranOut)
            break;
        if (serving) {
            const double now = clock.now();
            if (*fetchedAt && now >= **fetchedAt + late->afterFetch) {
                endServing();
            } else if (now >= late->until || !late->untouched()) {
                qCInfo(lcInsertion) << "The correction is no longer kept for a late paste: the user typed, moved "
                                       "the focus, or it waited its longest";
                endServing();
            }
        }
        if (pasteboard.changeCount() == restored)
            continue;
        const auto holder = clock.now() < start + CorrectionPaste::managerEchoWindow
                                ? write.holder(pasteboard)
                                : TransientPasteboardWrite::Holder::someoneElse;
        if (holder == TransientPasteboardWrite::Holder::someoneElse) {
            // Someone else's content now: they are served it, late paste or not.
            serving = false;
            break;
        }
        if (holder == TransientPasteboardWrite::Holder::lateCopyAnswer) {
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
void restoreThenWatch(TransientPasteboardWrite write, const PasteboardSnapshot &snapshot, Pasteboard &pasteboard,
                      Sleeper &sleeper, UptimeClock &clock, const std::shared_ptr<CancelToken> &watch,
                      std::optional<LatePaste> late = std::nullopt)
{
    const auto holder = write.holder(pasteboard);
    if (holder == TransientPasteboardWrite::Holder::someoneElse)
        return;
    snapshot.restore(pasteboard);
    if (holder == TransientPasteboardWrite::Holder::lateCopyAnswer) {
        --write.lateCopyAnswers;
        qCInfo(lcInsertion) << "The application answered one of our Copies late; clipboard restored";
    }
    watch->cancel();
    *watch = CancelToken();
    // Runs on its own; a QCoro task left unawaited finishes and frees itself.
    watchAfterRestore(sleeper, clock, pasteboard, std::move(write), snapshot, std::move(late), watch, *watch);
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
    const PasteboardValues item = pasteboard.dataOfTypes(pasteboard.types());
    const auto taken = std::make_shared<bool>(false);
    const QMetaObject::Connection fetched = QObject::connect(
        &pasteboard, &Pasteboard::dataRequested, &pasteboard,
        [taken, item, markerType = write.markerType](const QString &type, bool byFocusedApplication) {
            if (byFocusedApplication && isPasteContent(type, item, markerType))
                *taken = true;
        });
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
    m_lastPart = LastPart{write, item, application, m_clock.now(), false, seenUserKeyPresses};
    if (!sent) {
        QObject::disconnect(fetched);
        co_return PasteOutcome::notSent;
    }
    // Many parts in a row: looked for often, with no pause first.
    while (!*taken && m_clock.now() - m_lastPart->sentAt < fetchBound && !copy.token.isCancelled())
        co_await m_sleeper.sleepUnlessCancelled(partFetchPoll, copy.token);
    QObject::disconnect(fetched);
    m_lastPart->taken = *taken;
    co_return *taken ? PasteOutcome::taken : PasteOutcome::notTaken;
}

void CorrectionPaste::finishParts(CopyRound copy, qint64 changeCountBefore, double restoreDelay,
                                  QStringList selected, std::function<void()> fetchedLate)
{
    Pasteboard &pasteboard = copy.session->pasteboard();
    const PasteboardSnapshot snapshot = copy.session->snapshot();
    if (!m_lastPart) {
        keepAfterSelections(snapshot, changeCountBefore, pasteboard, selected);
        return;
    }
    m_restore.flush();
    // A manager's copy of any part, or of a selection of ours, is ours to undo.
    TransientPasteboardWrite write = m_lastPart->write;
    write.copiedTexts = selected + copy.session->copiedTexts() + m_partTexts;
    std::optional<LatePaste> late;
    if (!m_lastPart->taken && m_lastPart->application) {
        KeystrokePoster &poster = m_keys.poster();
        late = LatePaste{*m_lastPart->application, m_lastPart->item, m_lastPart->sentAt + latePasteBound,
                         restoreDelay, std::move(fetchedLate),
                         [&poster, &pasteboard, application = *m_lastPart->application,
                          keysBefore = m_lastPart->keysBefore] {
                             return poster.userKeyPresses() == keysBefore && poster.heldModifierKeys().isEmpty()
                                 && pasteboard.focusedApplication() == application;
                         }};
    }
    const bool fetchedInTime = m_lastPart->taken;
    m_lastPart.reset();
    if (fetchedInTime) {
        m_restore.schedule(restoreDelay,
                           [snapshot, write, &pasteboard, &sleeper = m_sleeper, &clock = m_clock, watch = m_watch] {
                               restoreThenWatch(write, snapshot, pasteboard, sleeper, clock, watch);
                           });
        return;
    }
    restoreThenWatch(write, snapshot, pasteboard, m_sleeper, m_clock, m_watch, std::move(late));
}

void CorrectionPaste::abandonParts(const CopyRound &copy)
{
    if (!m_lastPart)
        return;
    Pasteboard &pasteboard = copy.session->pasteboard();
    if (m_lastPart->write.holder(pasteboard) != TransientPasteboardWrite::Holder::someoneElse)
        copy.session->snapshot().restore(pasteboard);
    m_lastPart.reset();
}

void CorrectionPaste::keepAfterSelections(const PasteboardSnapshot &snapshot, qint64 changeCount,
                                          Pasteboard &pasteboard, QStringList selected)
{
    m_restore.flush();
    // No item of ours: only a manager's copy of what we selected counts as ours to undo.
    TransientPasteboardWrite write{QString(), QString(), PasteboardTypes::transientMarker(), changeCount};
    write.copiedTexts = std::move(selected);
    if (pasteboard.changeCount() != changeCount
        && write.holder(pasteboard) == TransientPasteboardWrite::Holder::managersCopy) {
        qCDebug(lcInsertion) << "A clipboard manager copied a selection of ours; clipboard restored";
        snapshot.restore(pasteboard);
    }
    m_watch->cancel();
    *m_watch = CancelToken();
    // Runs on its own; a QCoro task left unawaited finishes and frees itself.
    watchAfterRestore(m_sleeper, m_clock, pasteboard, std::move(write), snapshot, std::nullopt, m_watch, *m_watch);
}

CorrectionPaste::CorrectionPaste(CommandKeystrokes &keys, Sleeper &sleeper, UptimeClock &clock)
    : m_keys(keys), m_sleeper(sleeper), m_clock(clock), m_restore(sleeper)
{
}

QCoro::Task<PasteOutcome> CorrectionPaste::paste(QString text, CopyRound copy, double restoreDelay,
                                                QList<EditingStep> steps, std::optional<quint64> seenUserKeyPresses,
                                                PasteboardValues rich, int lateCopyAnswers,
                                                std::function<void()> fetchedLate, std::function<bool()> fieldUnchanged)
{
    if (copy.token.isCancelled())
        co_return PasteOutcome::notSent;
    const QString marker = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    Pasteboard &pasteboard = copy.session->pasteboard();
    TransientPasteboardWrite write =
        TransientPasteboardWrite::install(text, marker, PasteboardTypes::transientMarker(), pasteboard, rich);
    write.copiedTexts = copy.session->copiedTexts();
    write.lateCopyAnswers = lateCopyAnswers;
    // Our item as we offer it, to go on answering a late paste with it after the restore.
    const PasteboardValues item = pasteboard.dataOfTypes(pasteboard.types());

    // A clipboard manager reads every item too, and the application may ask for other types first
    // (a browser did, 16 ms after the keystroke): only the focused application's fetch of the
    // item's content counts.
    const auto taken = std::make_shared<bool>(false);
    const QMetaObject::Connection fetched = QObject::connect(
        &pasteboard, &Pasteboard::dataRequested, &pasteboard,
        [taken, item, markerType = write.markerType](const QString &type, bool byFocusedApplication) {
            if (byFocusedApplication && isPasteContent(type, item, markerType))
                *taken = true;
        });
    const std::optional<quint32> application = pasteboard.focusedApplication();
    KeystrokePoster &poster = m_keys.poster();
    const quint64 keysBefore = seenUserKeyPresses.value_or(poster.userKeyPresses());
    bool fieldChanged = false;
    // A named value, not a temporary of the await: GCC 12 frees those too early.
    const std::function<bool()> lastCheck = [&] {
        fieldChanged = fieldUnchanged && !fieldUnchanged();
        return !fieldChanged;
    };
    const bool pasteSent = co_await m_keys.send(steps, copy.form, copy.token, seenUserKeyPresses, lastCheck);
    if (!pasteSent) {
        QObject::disconnect(fetched);
        restoreThenWatch(write, copy.session->snapshot(), pasteboard, m_sleeper, m_clock, m_watch);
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
            late = LatePaste{*application, item, sentAt + latePasteBound, restoreDelay, std::move(fetchedLate),
                             [&poster, &pasteboard, application = *application, keysBefore] {
                                 return poster.userKeyPresses() == keysBefore && poster.heldModifierKeys().isEmpty()
                                     && pasteboard.focusedApplication() == application;
                             }};
        restoreThenWatch(write, snapshot, pasteboard, m_sleeper, m_clock, m_watch, std::move(late));
        co_return PasteOutcome::notTaken;
    }
    // Only while the clipboard still holds our item: a copy the user made meanwhile stays.
    m_restore.schedule(restoreDelay,
                       [snapshot, write, &pasteboard, &sleeper = m_sleeper, &clock = m_clock, watch = m_watch] {
                           restoreThenWatch(write, snapshot, pasteboard, sleeper, clock, watch);
                       });
    qCDebug(lcInsertion).nospace() << "Correction paste fetched; clipboard restore in "
                                   << qint64(restoreDelay * 1000) << " ms";
    co_return PasteOutcome::taken;
}

} // namespace qorvel
