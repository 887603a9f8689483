#pragma once

#include "platform/Pasteboard.h"

#include <QSet>

#include <optional>

namespace qorvel::test {

// One clipboard item in memory. Every write or clear, ours or a simulated other program's, moves
// the change count, as a change of owner does on X11.
class FakePasteboard final : public Pasteboard {
    Q_OBJECT
public:
    // The current item; absent when the clipboard is empty.
    std::optional<PasteboardValues> item;
    // Types listed by the item whose data cannot be read (an owner that does not answer).
    QSet<QString> unreadable;
    // The focused window's own selection (a terminal's PRIMARY).
    std::optional<QString> selection;
    int focusedSelectionReads = 0;
    int writes = 0;
    int clears = 0;

    qint64 changeCount() const override { return m_changeCount; }
    QStringList types() override;
    std::optional<QByteArray> data(const QString &type) override;
    std::optional<QString> string() override;
    std::optional<QString> focusedSelection() override { ++focusedSelectionReads; return selection; }
    bool heldByFocusedApplication() override { return m_focusedOwner; }
    void clear() override;
    void write(const PasteboardValues &values) override;

    // Another program takes the clipboard: by default one in the background (a clipboard manager);
    // `byFocusedApplication` for the program the user works in (a copy there).
    void externalWrite(const PasteboardValues &values, bool byFocusedApplication = false);
    // The item's data of one type, without counting as a read by the code under test.
    std::optional<QByteArray> peek(const QString &type) const;

private:
    void bump();
    qint64 m_changeCount = 1;
    bool m_focusedOwner = false;
};

} // namespace qorvel::test
