#include "capture/CorrectionPaste.h"

#include "capture/PasteboardCopySession.h"
#include "capture/PasteboardTypes.h"
#include "capture/TransientPasteboardWrite.h"
#include "core/Logging.h"
#include "platform/Pasteboard.h"

#include <QUuid>

#include <memory>

namespace qorvel {

namespace {

const QLoggingCategory &lcInsertion() { return logCategory("TextInsertion"); }

// A manager that keeps the selections in step copies the selection our keys made (or our item) onto
// the clipboard on its next look, which may come after our restore: such a copy is put back to the
// user's content for a moment; anything else written ends the watch and stays.
QCoro::Task<void> putBackManagersCopies(Sleeper &sleeper, Pasteboard &pasteboard, TransientPasteboardWrite write,
                                        PasteboardSnapshot snapshot, CancelToken token)
{
    qint64 restored = pasteboard.changeCount();
    for (double waited = 0; waited < CorrectionPaste::managerEchoWindow; waited += CorrectionPaste::fetchPoll) {
        const bool ranOut = co_await sleeper.sleepUnlessCancelled(CorrectionPaste::fetchPoll, token);
        if (!ranOut)
            co_return;
        if (pasteboard.changeCount() == restored)
            continue;
        if (!write.isManagersCopy(pasteboard))
            co_return;
        qCDebug(lcInsertion) << "A clipboard manager copied our text after the restore; clipboard restored again";
        snapshot.restore(pasteboard);
        restored = pasteboard.changeCount();
    }
}

// Puts the user's content back while the clipboard holds our item, then watches for a manager's copy.
void restoreThenWatch(const TransientPasteboardWrite &write, const PasteboardSnapshot &snapshot, Pasteboard &pasteboard,
                      Sleeper &sleeper, const std::shared_ptr<CancelToken> &watch)
{
    if (!write.restoreIfStillOwned(snapshot, pasteboard))
        return;
    watch->cancel();
    *watch = CancelToken();
    // Runs on its own; a QCoro task left unawaited finishes and frees itself.
    putBackManagersCopies(sleeper, pasteboard, write, snapshot, *watch);
}

} // namespace

CorrectionPaste::CorrectionPaste(CommandKeystrokes &keys, Sleeper &sleeper)
    : m_keys(keys), m_sleeper(sleeper), m_restore(sleeper)
{
}

QCoro::Task<PasteOutcome> CorrectionPaste::paste(QString text, CopyRound copy, double restoreDelay,
                                                QList<EditingStep> steps, std::optional<quint64> seenUserKeyPresses,
                                                PasteboardValues rich)
{
    if (copy.token.isCancelled())
        co_return PasteOutcome::notSent;
    const QString marker = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    Pasteboard &pasteboard = copy.session->pasteboard();
    TransientPasteboardWrite write =
        TransientPasteboardWrite::install(text, marker, PasteboardTypes::transientMarker(), pasteboard, rich);
    write.copiedTexts = copy.session->copiedTexts();

    // A clipboard manager reads every item too: only the focused application's fetch counts.
    const auto taken = std::make_shared<bool>(false);
    const QMetaObject::Connection fetched = QObject::connect(
        &pasteboard, &Pasteboard::dataRequested, &pasteboard, [taken](bool byFocusedApplication) {
            if (byFocusedApplication)
                *taken = true;
        });
    const bool pasteSent = co_await m_keys.send(steps, copy.form, copy.token, seenUserKeyPresses);
    if (!pasteSent) {
        QObject::disconnect(fetched);
        restoreThenWatch(write, copy.session->snapshot(), pasteboard, m_sleeper, m_echoWatch);
        co_return PasteOutcome::notSent;
    }
    // A cancelled wait ends at once; the restore is still planned.
    co_await m_sleeper.sleepUnlessCancelled(pastePause, copy.token);
    for (double waited = 0; !*taken && waited < fetchBound && !copy.token.isCancelled(); waited += fetchPoll)
        co_await m_sleeper.sleepUnlessCancelled(fetchPoll, copy.token);
    QObject::disconnect(fetched);

    const PasteboardSnapshot snapshot = copy.session->snapshot();
    if (!*taken && !copy.token.isCancelled()) {
        qCInfo(lcInsertion) << "The application did not fetch the correction; clipboard restored";
        restoreThenWatch(write, snapshot, pasteboard, m_sleeper, m_echoWatch);
        co_return PasteOutcome::notTaken;
    }
    // Only while the clipboard still holds our item: a copy the user made meanwhile stays.
    m_restore.schedule(restoreDelay, [snapshot, write, &pasteboard, &sleeper = m_sleeper, watch = m_echoWatch] {
        restoreThenWatch(write, snapshot, pasteboard, sleeper, watch);
    });
    qCDebug(lcInsertion).nospace() << "Correction paste fetched; clipboard restore in "
                                   << qint64(restoreDelay * 1000) << " ms";
    co_return *taken ? PasteOutcome::taken : PasteOutcome::notTaken;
}

} // namespace qorvel
