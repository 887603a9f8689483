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
    // Types listed by the item whose data cannot be read: refused by the owner, or (`unanswered`)
    // never handed over by it (an owner that stops answering, or leaves a transfer unfinished).
    QSet<QString> unreadable;
    QSet<QString> unanswered;
    // The item's owner does not even say which types it holds.
    bool typesUnanswered = false;
    // The program that has the keyboard focus, as focusedApplication() names it.
    std::optional<quint32> focused = 7;
    // What serveToApplication() set up: that program is answered with that item instead.
    struct Served {
        quint32 application = 0;
        PasteboardValues item;
    };
    std::optional<Served> served;
    // The focused window's own selection (a terminal's PRIMARY).
    std::optional<QString> selection;
    int focusedSelectionReads = 0;
    int writes = 0;
    int clears = 0;

    qint64 changeCount() const override { return m_changeCount; }
    QStringList types() override;
    std::optional<QStringList> listedTypes() override;
    std::optional<QByteArray> data(const QString &type) override;
    PasteboardValues dataOfTypes(const QStringList &types, QStringList *unanswered = nullptr) override;
    std::optional<QString> string() override;
    std::optional<QString> focusedSelection() override { ++focusedSelectionReads; return selection; }
    bool heldByFocusedApplication() override { return m_focusedOwner; }
    void clear() override;
    void write(const PasteboardValues &values) override;
    std::optional<quint32> focusedApplication() override { return focused; }
    bool serveToApplication(quint32 application, const PasteboardValues &item) override;
    void endServingApplication() override { served.reset(); }

    // Another program takes the clipboard: by default one in the background (a clipboard manager);
    // `byFocusedApplication` for the program the user works in (a copy there).
    void externalWrite(const PasteboardValues &values, bool byFocusedApplication = false);
    // The item's data of one type, without counting as a read by the code under test.
    std::optional<QByteArray> peek(const QString &type) const;
    // The item `application` is answered with (none: the clipboard is empty).
    std::optional<PasteboardValues> itemFor(std::optional<quint32> application) const;

private:
    void bump();
    qint64 m_changeCount = 1;
    bool m_focusedOwner = false;
    // The item is one we wrote.
    bool m_ours = false;
};

} // namespace qorvel::test
