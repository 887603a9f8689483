#pragma once

#include "platform/Pasteboard.h"

#include <QSet>

#include <functional>
#include <optional>

namespace qorvel::test {

// One clipboard item in memory. Every write or clear, ours or a simulated other program's, moves
// the change count, as a change of owner does on X11.
class FakePasteboard final : public Pasteboard {
    Q_OBJECT
public:
    // The program that owns an item another program wrote in the background (a clipboard manager).
    static constexpr quint32 backgroundApplication = 99;

    // The current item; absent when the clipboard is empty.
    std::optional<PasteboardValues> item;
    // Types listed by the item whose data cannot be read: refused by the owner, or (`unanswered`)
    // never handed over by it (an owner that stops answering, or leaves a transfer unfinished).
    QSet<QString> unreadable;
    QSet<QString> unanswered;
    // The item's owner does not even say which types it holds.
    bool typesUnanswered = false;
    // Awaited before another program's item is read: its owner taking its time.
    std::function<QCoro::Task<void>()> ownerDelay;
    int foreignReads = 0;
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
    // Each item handOverOnExit() handed to the clipboard manager (none: the clipboard was empty).
    QList<std::optional<PasteboardValues>> handedOver;

    qint64 changeCount() const override { return m_changeCount; }
    QCoro::Task<std::optional<QStringList>> readListedTypes() override;
    QCoro::Task<PasteboardReading> readValues(QStringList types) override;
    QCoro::Task<std::optional<QString>> readString() override;
    QCoro::Task<std::optional<QString>> readFocusedSelection() override;
    std::optional<QByteArray> ownData(const QString &type) override;
    std::optional<quint32> ownerApplication() override { return m_owner; }
    std::optional<quint32> focusedApplication() override { return focused; }
    void clear() override;
    void write(const PasteboardValues &values) override;
    bool serveToApplication(quint32 application, const PasteboardValues &item) override;
    void endServingApplication() override { served.reset(); }
    bool isServingApplication() const override { return served.has_value(); }
    quint64 userActionMark() override { return quint64(m_userActions.size()); }
    bool userActedSince(quint64 mark, quint32 application, UserAction action) override;
    QCoro::Task<bool> handOverOnExit(double boundSeconds) override;

    // Another program takes the clipboard: by default one in the background (a clipboard manager);
    // `byFocusedApplication` for the program the user works in (a copy there).
    void externalWrite(const PasteboardValues &values, bool byFocusedApplication = false);
    // The user does what can paste or copy in `application` (a key, a pointer button); a paste there
    // ends the serving of our item to it.
    void userActs(quint32 application, UserAction action);
    // `application` fetches the item's data of `type`, as it is answered: the served item, or the item.
    std::optional<PasteboardValues> fetch(const QString &type, quint32 application);
    // Without counting as a read by the code under test: the item's types, one type's data, its text.
    QStringList types() const;
    std::optional<QByteArray> peek(const QString &type) const;
    std::optional<QString> string() const;
    // The item `application` is answered with (none: the clipboard is empty).
    std::optional<PasteboardValues> itemFor(std::optional<quint32> application) const;

private:
    QCoro::Task<void> awaitOwner();
    void bump();
    qint64 m_changeCount = 1;
    std::optional<quint32> m_owner;
    // The item is one we wrote.
    bool m_ours = false;
    QList<std::pair<quint32, UserAction>> m_userActions;
};

} // namespace qorvel::test
