#include "capture/CorrectionPaste.h"

#include "capture/PasteboardCopySession.h"
#include "capture/PasteboardTypes.h"
#include "capture/TransientPasteboardWrite.h"
#include "core/Logging.h"
#include "platform/Pasteboard.h"

#include <QUuid>

namespace qorvel {

namespace {

const QLoggingCategory &lcInsertion() { return logCategory("TextInsertion"); }

} // namespace

CorrectionPaste::CorrectionPaste(CommandKeystrokes &keys, Sleeper &sleeper)
    : m_keys(keys), m_sleeper(sleeper), m_restore(sleeper)
{
}

QCoro::Task<bool> CorrectionPaste::paste(QString text, CopyRound copy, double restoreDelay, QList<EditingStep> steps,
                                         std::optional<quint64> seenUserKeyPresses)
{
    if (copy.token.isCancelled())
        co_return false;
    const QString marker = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    Pasteboard &pasteboard = copy.session->pasteboard();
    const TransientPasteboardWrite write =
        TransientPasteboardWrite::install(text, marker, PasteboardTypes::transientMarker(), pasteboard);

    const bool pasteSent = co_await m_keys.send(steps, copy.form, copy.token, seenUserKeyPresses);
    if (!pasteSent) {
        write.restoreIfStillOwned(copy.session->snapshot(), pasteboard);
        co_return false;
    }
    // A cancelled pause ends at once; the restore is still planned.
    co_await m_sleeper.sleepUnlessCancelled(pastePause, copy.token);

    // Only while the clipboard still holds our item: a copy the user made meanwhile stays.
    const PasteboardSnapshot snapshot = copy.session->snapshot();
    m_restore.schedule(restoreDelay, [snapshot, write, &pasteboard] {
        write.restoreIfStillOwned(snapshot, pasteboard);
    });
    qCDebug(lcInsertion).nospace() << "Correction paste dispatched; clipboard restore in "
                                   << qint64(restoreDelay * 1000) << " ms";
    co_return true;
}

} // namespace qorvel
