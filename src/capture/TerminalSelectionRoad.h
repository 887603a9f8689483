#pragma once

#include "core/CancelToken.h"
#include "model/TextCorrectionApplicationResult.h"
#include "model/TextCorrectionCaptureResult.h"
#include "model/TextCorrectionTarget.h"
#include "platform/RunningApplication.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace qorvel {

class CorrectionPaste;
class LatePasteLanding;
class Pasteboard;
class TargetApplication;

// A terminal passes Control+C to its program (xterm even Control+Shift+C): its selection is read where
// it already is, with no keystroke at all, and the correction goes in on the one paste keystroke the
// terminal is known to take. A line break or control character, which the terminal's program would
// run or receive, is never pasted.
class TerminalSelectionRoad {
public:
    // A terminal fetches the primary selection only when it gets to Shift+Insert: it is given the
    // longest restore delay, in seconds.
    static constexpr double selectionPasteRestoreDelay = 1.0;

    TerminalSelectionRoad(Pasteboard &pasteboard, Pasteboard &primarySelection, const TargetApplication &target,
                          CorrectionPaste &paste);

    QCoro::Task<TextCorrectionCaptureResult> capture(RunningApplication application) const;
    // `capturedPID` is the terminal the correction was captured in, found frontmost again. `late`
    // hears of a paste told unconfirmed that the terminal fetches later.
    QCoro::Task<TextCorrectionApplicationResult> apply(TextCorrectionTarget target, QString corrected,
                                                       qint32 capturedPID, CancelToken token,
                                                       std::shared_ptr<LatePasteLanding> late);

private:
    Pasteboard &m_pasteboard;
    Pasteboard &m_primarySelection;
    const TargetApplication &m_target;
    CorrectionPaste &m_paste;
};

} // namespace qorvel
