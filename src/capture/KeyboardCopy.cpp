#include "capture/KeyboardCopy.h"

#include "capture/CapturedText.h"
#include "capture/FullFieldCopyRetryPolicy.h"
#include "capture/PasteboardCopySession.h"
#include "capture/PasteboardTextCandidate.h"
#include "capture/PasteboardTypes.h"
#include "core/Logging.h"
#include "model/CorrectionTextIntegrity.h"
#include "platform/Pasteboard.h"

namespace qorvel {

namespace {

const QLoggingCategory &lcInsertion() { return logCategory("TextInsertion"); }

// The whole field is selected, copied and collapsed in one injection: the field is selected only
// for the instant the application takes to handle the three keys, so no key the user types can
// land on the selection and replace the field.
const QList<EditingStep> copySteps{EditingStep::copy};
const QList<EditingStep> selectAllSteps{EditingStep::selectAll};

QList<EditingStep> fullFieldCopySteps(const CopyRound &copy)
{
    return {EditingStep::selectAll, EditingStep::copy,
            copy.tableCell ? EditingStep::collapseAtLineEnd : EditingStep::collapse};
}

} // namespace

KeyboardCopy::KeyboardCopy(Pasteboard &pasteboard, CommandKeystrokes &keys, Sleeper &sleeper, UptimeClock &clock)
    : m_pasteboard(pasteboard), m_keys(keys), m_sleeper(sleeper), m_clock(clock)
{
}

QCoro::Task<std::optional<QString>> KeyboardCopy::copyCurrentSelection(CopyRound copy, double wait)
{
    return copyThrough(std::move(copy), wait, copySteps);
}

QCoro::Task<std::optional<QString>> KeyboardCopy::copyThrough(CopyRound copy, double wait, QList<EditingStep> steps)
{
    const qint64 reference = copy.session->prepareForCopy();
    m_lastReference = reference;
    const std::function<bool()> notActed = [&copy] { return !copy.userActed || !copy.userActed(); };
    const bool copySent = co_await m_keys.send(steps, copy.form, copy.token, std::nullopt, notActed);
    if (!copySent)
        co_return std::nullopt;
    co_return co_await answer(copy, reference, wait, true);
}

QCoro::Task<std::optional<QString>> KeyboardCopy::answer(CopyRound copy, qint64 reference, double wait, bool counted)
{
    const double start = m_clock.now();
    while (m_pasteboard.changeCount() == reference && m_clock.now() - start < wait && !copy.token.isCancelled())
        co_await pause(pollInterval, copy.token);
    if (m_pasteboard.changeCount() == reference) {
        // Given up on, or cancelled: its answer may still come, and is owed.
        if (counted)
            copy.session->noteUnansweredCopy();
        co_return std::nullopt;
    }
    if (copy.token.isCancelled())
        co_return std::nullopt;
    copy.session->noteAnswer(m_clock.now() - start);

    // Some applications take the clipboard first and offer the text a moment later.
    CopiedText read = co_await copiedText(copy.verifies);
    const double firstRead = m_clock.now();
    while (!read.text && !read.isRejected && m_clock.now() - firstRead < emptyReadRetryWindow
           && !copy.token.isCancelled()) {
        co_await pause(pollInterval, copy.token);
        read = co_await copiedText(copy.verifies);
    }
    if (read.isRejected) {
        qCInfo(lcInsertion) << "Clipboard capture refused because it represents files, not text";
        co_return std::nullopt;
    }
    if (read.text) {
        copy.session->noteCopied(*read.text);
        if (!copy.verifies) {
            std::optional<RichTextContent> rich;
            if (!read.richTypes.isEmpty())
                rich = co_await richContent(read.richTypes);
            copy.session->noteRichContent(std::move(rich));
        }
    }
    co_return read.text;
}

QCoro::Task<KeyboardCopy::CopiedText> KeyboardCopy::copiedText(bool textAlone)
{
    if (textAlone) {
        std::optional<QString> text = co_await m_pasteboard.readStringAlone();
        co_return CopiedText{std::move(text), false, {}};
    }
    Pasteboard::TypesAndText item = co_await m_pasteboard.readTypesAndText();
    if (PasteboardTextCandidate::isRejected(item.types))
        co_return CopiedText{std::nullopt, true, {}};
    QStringList richTypes;
    for (const QString &type : std::as_const(item.types))
        if (RichTextCorrection::isRichType(type))
            richTypes.append(type);
    co_return CopiedText{std::move(item.text), false, richTypes};
}

QCoro::Task<RichTextContent> KeyboardCopy::richContent(QStringList richTypes)
{
    RichTextContent content;
    content.types = richTypes;
    // Plain statements and named arguments, not awaits in conditions or temporaries of an await:
    // GCC 12 frees those too early.
    const QString htmlType = PasteboardTypes::html(), rtfType = PasteboardTypes::rtf();
    if (richTypes.contains(htmlType)) {
        const std::optional<QByteArray> html = co_await m_pasteboard.readData(htmlType);
        if (html)
            content.html = RichTextCorrection::decodedHtml(*html);
    }
    if (richTypes.contains(rtfType)) {
        std::optional<QByteArray> rtf = co_await m_pasteboard.readData(rtfType);
        content.rtf = std::move(rtf);
    }
    co_return content;
}

QCoro::Task<std::optional<QString>> KeyboardCopy::copyFullFieldSelection(CopyRound copy,
                                                                       std::optional<QString> expectedText)
{
    // A named list, not a temporary of the await: GCC 12 frees those too early.
    const QList<EditingStep> steps = fullFieldCopySteps(copy);
    const auto first = co_await copyThrough(copy, fullFieldCopyWait, steps);

    if (expectedText) {
        if (first && CorrectionTextIntegrity::isEquivalent(*first, *expectedText))
            co_return first;
    } else if (first && CapturedText::isValidCandidate(*first)) {
        co_return first;
    }
    // A click may have taken the focus elsewhere, a key replaced the selection: no Select All again.
    if (copy.token.isCancelled() || (copy.userActed && copy.userActed()))
        co_return first;

    switch (FullFieldCopyRetryPolicy::recoveryAction(first, expectedText)) {
    case FullFieldCopyRetryPolicy::RecoveryAction::none:
        co_return first;
    case FullFieldCopyRetryPolicy::RecoveryAction::retryCopy: {
        // An editor still busy with the first Select All takes a second one for "select more" (in a
        // word processor's table: the cell, then the table, then the document): a late answer to the
        // first copy is waited for before asking again.
        if (!first && !expectedText) {
            const auto late = co_await answer(copy, m_lastReference, lateFullFieldAnswerWait, false);
            if (late && CapturedText::isValidCandidate(*late))
                co_return late;
        }
        qCDebug(lcInsertion) << "Retrying Copy after the editor delayed its full-field selection";
        co_await pause(retryCopyPause, copy.token);
        if (!first && !expectedText) {
            // An editor that copies from the selection of its own model, which takes the browser's
            // only in a handler of its own (Slate's runs only so often), copied nothing the first time:
            // Select All is given that time before Copy.
            const std::function<bool()> notActed = [&copy] { return !copy.userActed || !copy.userActed(); };
            if (!co_await m_keys.send(selectAllSteps, copy.form, copy.token, std::nullopt, notActed))
                co_return first;
            co_await pause(selectAllTakeWait, copy.token);
            const QList<EditingStep> copyAndCollapse = steps.mid(1);
            const auto second = co_await copyThrough(copy, fullFieldCopyWait, copyAndCollapse);
            co_return second ? second : first;
        }
        const auto second = co_await copyThrough(copy, fullFieldCopyWait, steps);
        co_return second ? second : first;
    }
    case FullFieldCopyRetryPolicy::RecoveryAction::reselect: {
        qCDebug(lcInsertion) << "Reselecting the full field after an inconsistent verification copy";
        co_await pause(reselectPause, copy.token);
        const auto second = co_await copyThrough(copy, fullFieldCopyWait, steps);
        co_return second ? second : first;
    }
    }
    co_return first;
}

QCoro::Task<std::optional<QString>> KeyboardCopy::copySelectionForVerification(CopyRound copy)
{
    const auto text = co_await copyCurrentSelection(copy, verificationCopyWait);
    if (text)
        co_return text;
    if (copy.token.isCancelled())
        co_return std::nullopt;
    qCDebug(lcInsertion) << "Retrying the verification Copy after an unanswered attempt";
    co_return co_await copyCurrentSelection(copy, verificationCopyWait);
}

QCoro::Task<void> KeyboardCopy::drainPendingCopyAnswers(CopyRound copy)
{
    if (copy.session->unansweredCopies() == 0)
        co_return;
    const qint64 reference = m_pasteboard.changeCount();
    const double start = m_clock.now();
    while (m_pasteboard.changeCount() == reference && m_clock.now() - start < lateVerificationAnswerWait
           && !copy.token.isCancelled())
        co_await pause(pollInterval, copy.token);
}

QCoro::Task<void> KeyboardCopy::pause(double seconds, CancelToken token)
{
    // A cancelled pause ends at once; the caller's next step still runs.
    co_await m_sleeper.sleepUnlessCancelled(seconds, token);
}

} // namespace qorvel
