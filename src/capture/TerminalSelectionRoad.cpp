#include "capture/TerminalSelectionRoad.h"

#include "capture/CapturedText.h"
#include "capture/CorrectionPaste.h"
#include "capture/FullFieldCapturePolicy.h"
#include "capture/LatePasteLanding.h"
#include "capture/PasteRestoreDelay.h"
#include "capture/PasteboardCopySession.h"
#include "capture/TargetApplication.h"
#include "core/Logging.h"
#include "model/CorrectionTextIntegrity.h"
#include "platform/Pasteboard.h"

#include <memory>

namespace qorvel {

namespace {

const QLoggingCategory &lcInsertion() { return logCategory("TextInsertion"); }

constexpr auto captureFailure = &TargetApplication::captureFailure;

const QList<EditingStep> pasteSteps{EditingStep::paste};
const QList<EditingStep> pasteSelectionSteps{EditingStep::pasteSelection};

} // namespace

TerminalSelectionRoad::TerminalSelectionRoad(Pasteboard &pasteboard, Pasteboard &primarySelection,
                                             const TargetApplication &target, CorrectionPaste &paste)
    : m_pasteboard(pasteboard), m_primarySelection(primarySelection), m_target(target), m_paste(paste)
{
}

QCoro::Task<TextCorrectionCaptureResult> TerminalSelectionRoad::capture(RunningApplication application) const
{
    const std::optional<QString> text = co_await m_pasteboard.readFocusedSelection();
    if (!text || !CapturedText::isValidCandidate(*text)) {
        qCInfo(lcInsertion).noquote().nospace() << "Terminal capture found no selection; bundle="
                                      << application.bundleIdentifier.value_or(QStringLiteral("none"));
        co_return captureFailure(TextCorrectionCaptureFailure::terminalRequiresSelection, TextCaptureFailureReason::terminal,
                              application);
    }
    // Known before anything is sent to be corrected (and charged): it could not be pasted.
    if (CapturedText::hasLineBreak(*text)) {
        qCInfo(lcInsertion) << "Terminal capture refused because the selection has a line break";
        co_return captureFailure(TextCorrectionCaptureFailure::terminalLineBreak, TextCaptureFailureReason::terminalLineBreak,
                              application);
    }
    if (FullFieldCapturePolicy::terminalPaste(application.bundleIdentifier) == FullFieldCapturePolicy::TerminalPaste::none) {
        qCInfo(lcInsertion).noquote().nospace()
            << "Terminal capture refused because no safe paste keystroke is known; bundle="
            << application.bundleIdentifier.value_or(QStringLiteral("none"));
        co_return captureFailure(TextCorrectionCaptureFailure::terminalPasteUnsupported,
                              TextCaptureFailureReason::terminalPasteUnsupported, application);
    }
    qCInfo(lcInsertion).nospace() << "Captured terminal selection without a keystroke; characters="
                                  << CapturedText::characterCount(*text);
    TextCorrectionTarget target;
    target.text = *text;
    target.appPID = application.processIdentifier;
    target.appBundleIdentifier = application.bundleIdentifier;
    target.replacementMode = TextReplacementMode::selectedText;
    target.isTerminal = true;
    co_return TextCorrectionCaptureResult::target(target);
}

QCoro::Task<TextCorrectionApplicationResult> TerminalSelectionRoad::apply(TextCorrectionTarget target,
                                                                          QString corrected, qint32 capturedPID,
                                                                          CancelToken token,
                                                                          std::shared_ptr<LatePasteLanding> late)
{
    // The terminal's selection, read again without a keystroke, must still be the captured text.
    const std::optional<QString> current = co_await m_pasteboard.readFocusedSelection();
    if (!m_target.isFrontmost(capturedPID)) {
        qCInfo(lcInsertion) << "Correction cancelled because the application changed";
        co_return TextCorrectionApplicationResult::applicationChanged;
    }
    if (!current || !CorrectionTextIntegrity::isEquivalent(*current, target.text)) {
        qCInfo(lcInsertion) << "Correction cancelled because the selected text changed";
        co_return TextCorrectionApplicationResult::selectedTextChanged;
    }
    if (CapturedText::hasLineBreak(corrected)) {
        qCInfo(lcInsertion) << "Correction not pasted because a terminal could run its line break";
        co_return TextCorrectionApplicationResult::terminalLineBreak;
    }
    if (CapturedText::hasControlCharacter(corrected)) {
        qCInfo(lcInsertion) << "Correction not pasted because a terminal would pass its control character on";
        co_return TextCorrectionApplicationResult::terminalPasteUnsupported;
    }
    const FullFieldCapturePolicy::TerminalPaste pasteKey = FullFieldCapturePolicy::terminalPaste(target.appBundleIdentifier);
    if (pasteKey == FullFieldCapturePolicy::TerminalPaste::none) {
        qCInfo(lcInsertion).noquote().nospace() << "Correction not pasted because no safe paste keystroke is known; bundle="
                                      << target.appBundleIdentifier.value_or(QStringLiteral("none"));
        co_return TextCorrectionApplicationResult::terminalPasteUnsupported;
    }

    // Shift+Insert pastes the primary selection: the correction is offered there, and the terminal's
    // own selection (and the clipboard, untouched) is what the user has afterwards.
    const bool throughSelection = pasteKey == FullFieldCapturePolicy::TerminalPaste::shiftInsert;
    CopyRound copy;
    copy.session = co_await PasteboardCopySession::begin(throughSelection ? m_primarySelection : m_pasteboard);
    copy.form = KeystrokeForm::terminal;
    copy.token = token;
    // At a terminal's cursor the paste replaces nothing the user typed.
    const double restoreDelay = throughSelection ? selectionPasteRestoreDelay : PasteRestoreDelay::delay(0, 0);
    // At a terminal's cursor, the fetch alone tells that it landed. A named value, not a temporary of
    // the await: GCC 12 frees those too early.
    const std::function<void()> fetchedLate = [late] { late->landed(); };
    const std::optional<quint64> anyKeys;
    const PasteboardValues plainText;
    const std::function<bool()> noFieldCheck;
    const std::function<void(QString, bool)> noPutBack;
    const PasteOutcome outcome = co_await m_paste.paste(corrected, copy, restoreDelay,
                                                        throughSelection ? pasteSelectionSteps : pasteSteps, anyKeys,
                                                        plainText, 0, fetchedLate, noFieldCheck, noPutBack);
    if (!m_target.isFrontmost(capturedPID))
        co_return TextCorrectionApplicationResult::applicationChanged;
    switch (outcome) {
    case PasteOutcome::taken:
        co_return TextCorrectionApplicationResult::insertedAtCursor;
    case PasteOutcome::notTaken:
    case PasteOutcome::displaced:
        co_return late->tellUnconfirmed() ? TextCorrectionApplicationResult::pasteUnconfirmed
                                          : TextCorrectionApplicationResult::insertedAtCursor;
    case PasteOutcome::notSent:
    case PasteOutcome::fieldChanged:
        break;
    }
    co_return TextCorrectionApplicationResult::pasteFailed;
}

} // namespace qorvel
