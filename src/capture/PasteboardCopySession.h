#pragma once

#include "capture/PasteboardSnapshot.h"
#include "model/RichTextCorrection.h"
#include "platform/Pasteboard.h"

#include <QCoroTask>
#include <QStringList>

#include <memory>
#include <optional>

namespace qorvel {

// One capture's or one verification's use of the clipboard: the user's content is snapshotted at
// creation and put back by restore(); the copies in between are counted and timed.
class PasteboardCopySession {
public:
    // A session over the user's content as `snapshot` holds it.
    PasteboardCopySession(Pasteboard &pasteboard, PasteboardSnapshot snapshot);
    // A session over the user's content as it is now: read whole first, however long its owner takes.
    static QCoro::Task<std::shared_ptr<PasteboardCopySession>> begin(Pasteboard &pasteboard);
    PasteboardCopySession(const PasteboardCopySession &) = delete;
    PasteboardCopySession &operator=(const PasteboardCopySession &) = delete;

    const PasteboardSnapshot &snapshot() const { return m_snapshot; }
    Pasteboard &pasteboard() const { return m_pasteboard; }
    std::optional<qint64> restoredChangeCount() const { return m_restoredChangeCount; }
    int unansweredCopies() const { return m_unansweredCopies; }
    double slowestAnswer() const { return m_slowestAnswer; }
    // True once the session has replaced the user's content.
    bool didClear() const { return m_didClear; }

    // Takes the clipboard over with our sentinel item and returns the change count after it: the
    // target answered its Copy when the count moves away from it.
    qint64 prepareForCopy();
    // The program our Copies went to: the one that had the keyboard focus at the first of them.
    std::optional<quint32> copiedApplication() const { return m_copiedApplication; }
    void noteUnansweredCopy();
    void noteAnswer(double seconds);
    // The text a Copy of this session took from the field.
    void noteCopied(const QString &text) { m_copiedTexts.append(text); }
    const QStringList &copiedTexts() const { return m_copiedTexts; }
    // The rich content the last Copy's item offered beside its text; none when it offered only text.
    void noteRichContent(std::optional<RichTextContent> content) { m_richContent = std::move(content); }
    const std::optional<RichTextContent> &richContent() const { return m_richContent; }
    // Puts the snapshot back, when the session replaced it.
    void restore();

    // Data of the sentinel under our private type.
    static QByteArray sentinelValue();

private:
    Pasteboard &m_pasteboard;
    PasteboardSnapshot m_snapshot;
    std::optional<qint64> m_restoredChangeCount;
    int m_unansweredCopies = 0;
    double m_slowestAnswer = 0;
    bool m_didClear = false;
    std::optional<quint32> m_copiedApplication;
    QStringList m_copiedTexts;
    std::optional<RichTextContent> m_richContent;
};

} // namespace qorvel
