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

} // namespace

CorrectionPaste::CorrectionPaste(CommandKeystrokes &keys, Sleeper &sleeper)
    : m_keys(keys), m_sleeper(sleeper), m_restore(sleeper)
{
}

QCoro::Task<PasteOutcome> CorrectionPaste::paste(QString text, CopyRound copy, double restoreDelay,
                                                QList<EditingStep> steps, std::optional<quint64> seenUserKeyPresses)
{
    if (copy.token.isCancelled())
        co_return PasteOutcome::notSent;
    const QString marker = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    Pasteboard &pasteboard = copy.session->pasteboard();
    const TransientPasteboardWrite write =
        TransientPasteboardWrite::install(text, marker, PasteboardTypes::transientMarker(), pasteboard);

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
        write.restoreIfStillOwned(copy.session->snapshot(), pasteboard);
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
        write.restoreIfStillOwned(snapshot, pasteboard);
        co_return PasteOutcome::notTaken;
    }
    // Only while the clipboard still holds our item: a copy the user made meanwhile stays.
    m_restore.schedule(restoreDelay, [snapshot, write, &pasteboard] {
        write.restoreIfStillOwned(snapshot, pasteboard);
    });
    qCDebug(lcInsertion).nospace() << "Correction paste fetched; clipboard restore in "
                                   << qint64(restoreDelay * 1000) << " ms";
    co_return *taken ? PasteOutcome::taken : PasteOutcome::notTaken;
}

} // namespace qorvel
