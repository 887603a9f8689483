#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace qorvel {

// Type/data pairs of one clipboard item, in the item's order. Types are MIME types.
using PasteboardValues = QList<std::pair<QString, QByteArray>>;

// What a reading of several types of the current item gave.
struct PasteboardReading {
    // The data of each type the item gave, in the order asked (a type it refuses is left out).
    PasteboardValues values;
    // The types left out because the owner did not hand their data over (it ended or stopped
    // answering, or left a transfer unfinished), as opposed to types it refused.
    QStringList unanswered;
};

// The general clipboard (X11: CLIPBOARD) as the text engine sees it: at most one item with typed
// data, and a change count that moves on every change of owner, ours included. Programs are named by
// one number each, the same for every window of a program.
class Pasteboard : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Pasteboard() override = default;

    virtual qint64 changeCount() const = 0;

    // ---- Reading. The current item may be another program's, which hands its data over in its own
    // time (a large image, seconds a type on a busy machine): these wait for it without ever holding
    // the calling thread.
    // Types of the current item, without the X selection meta-targets; empty when nothing is
    // offered; absent when the item's owner never said which types it holds (it stopped answering):
    // nothing of the item can be read.
    virtual QCoro::Task<std::optional<QStringList>> readListedTypes() = 0;
    // The data of each of `types` the current item gives. An adapter may ask the owner for them all
    // at once.
    virtual QCoro::Task<PasteboardReading> readValues(QStringList types) = 0;
    // The current item's plain text; absent when it has none.
    virtual QCoro::Task<std::optional<QString>> readString() = 0;
    // The types and the plain text of one item, read together: an adapter may ask the owner for both
    // at once.
    struct TypesAndText {
        QStringList types;
        std::optional<QString> text;
    };
    virtual QCoro::Task<TypesAndText> readTypesAndText();
    // readString(), where the caller knows the item holds text (a second copy from one field): an
    // adapter may ask the owner for the text alone, and for its types only when that fails.
    virtual QCoro::Task<std::optional<QString>> readStringAlone() { return readString(); }
    // The text selected in the window that has the keyboard focus, read with no keystroke (X11: the
    // PRIMARY selection, while the focused window's program owns it). Absent when nothing is.
    virtual QCoro::Task<std::optional<QString>> readFocusedSelection() = 0;
    // readListedTypes(), with an item whose types are unknown read as holding none.
    QCoro::Task<QStringList> readTypes();
    // The data of one type of the current item, to be read, not offered again: an adapter may ask
    // the owner for that type alone. Absent when it does not give it.
    virtual QCoro::Task<std::optional<QByteArray>> readData(QString type);

    // The data of one type of the item we wrote last, while the clipboard still holds it; absent
    // otherwise. Never asks another program.
    virtual std::optional<QByteArray> ownData(const QString &type) = 0;

    // The program that offers the current item; absent when nobody or we do, or when unknown.
    virtual std::optional<quint32> ownerApplication() { return std::nullopt; }
    // The program that has the keyboard focus; absent when unknown.
    virtual std::optional<quint32> focusedApplication() { return std::nullopt; }
    // The current item was offered by the program that has the keyboard focus (the user copying in
    // it), not by a program in the background such as a clipboard manager.
    bool heldByFocusedApplication()
    {
        const auto owner = ownerApplication();
        return owner && owner == focusedApplication();
    }

    // A copy into the clipboard has just been asked for: an adapter may start reading the item that
    // answers it as soon as it arrives. Our own next change ends the wait.
    virtual void awaitCopy() {}

    // Leaves the clipboard empty.
    virtual void clear() = 0;
    // Replaces the clipboard's content with one item holding `values` (in one change of owner).
    virtual void write(const PasteboardValues &values) = 0;
    // Puts back what the reads gave: the same types, nothing added, with the same bytes.
    virtual void writeExactly(const PasteboardValues &values) { write(values); }

    // While the clipboard holds what we wrote last, `application` is answered with `item` instead
    // (everyone else still gets what we wrote): a paste sent to it that it has not fetched yet then
    // gets `item`, although the clipboard is the user's again. Ends with endServingApplication(), at
    // our next write or clear, when another program takes the clipboard, and when the user does what
    // can paste in that application (a paste key, a menu key, a pointer button on its windows), seen
    // before the request it causes. False when the adapter cannot (the clipboard is not ours, or it
    // has no such means).
    virtual bool serveToApplication(quint32 application, const PasteboardValues &item)
    {
        Q_UNUSED(application)
        Q_UNUSED(item)
        return false;
    }
    virtual void endServingApplication() {}
    virtual bool isServingApplication() const { return false; }

    // What the user does in a program that can make it paste or copy (see serveToApplication()), as
    // the adapter sees it in the session's input: a mark now, and whether the user did so in
    // `application` since. Every action before the call counts.
    enum class UserAction { paste, copy };
    virtual quint64 userActionMark() { return 0; }
    virtual bool userActedSince(quint64 mark, quint32 application, UserAction action)
    {
        Q_UNUSED(mark)
        Q_UNUSED(application)
        Q_UNUSED(action)
        return false;
    }

    // The application is ending: while the clipboard holds what we wrote (the user's content put
    // back included), it is handed to the session's clipboard manager to keep, so that it outlives
    // us (X11: the CLIPBOARD_MANAGER selection's SAVE_TARGETS). Our content stays served until the
    // manager says it has it, or `boundSeconds` pass. True when a manager took it.
    static constexpr double handOverBound = 2.0;
    virtual QCoro::Task<bool> handOverOnExit(double boundSeconds = handOverBound)
    {
        Q_UNUSED(boundSeconds)
        co_return false;
    }

    static Pasteboard &system();
    // The selection that terminals paste on Shift+Insert (X11: PRIMARY), as a pasteboard of its own.
    // Another program's selection reads as its text only.
    static Pasteboard &primarySelection();

Q_SIGNALS:
    void changed();
    // Another program fetched data (not just the list of types) of the item we own: the data of
    // `type` (X11's text targets are named by the MIME type they serve). Emitted after the request
    // has been answered. `application`: the program that asked; `byFocusedApplication`: it is the one
    // that has the keyboard focus (an application pasting), not a clipboard manager reading along;
    // `servedItem`: it was answered with the item serveToApplication() gave it.
    void dataRequested(const QString &type, bool byFocusedApplication, quint32 application, bool servedItem);
};

} // namespace qorvel
