#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace qorvel {

// Type/data pairs of one clipboard item, in the item's order. Types are MIME types.
using PasteboardValues = QList<std::pair<QString, QByteArray>>;

// The general clipboard (X11: CLIPBOARD) as the text engine sees it: at most one item with typed
// data, and a change count that moves on every change of owner, ours included.
class Pasteboard : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Pasteboard() override = default;

    virtual qint64 changeCount() const = 0;
    // Types of the current item, without the X selection meta-targets; empty when nothing is offered.
    virtual QStringList types() = 0;
    // types(), or absent when the item's owner never said which types it holds (it stopped answering):
    // nothing of the item can be read.
    virtual std::optional<QStringList> listedTypes() { return types(); }
    // Data of one type of the current item; absent when the item does not offer it.
    virtual std::optional<QByteArray> data(const QString &type) = 0;
    // The data of each of `types` the current item gives, in the order asked (a type it refuses is
    // left out). An adapter may ask the owner for them all at once. `unanswered`, when given,
    // receives the types left out because the owner did not hand their data over (it stopped
    // answering, or left a transfer unfinished), as opposed to types it refused.
    virtual PasteboardValues dataOfTypes(const QStringList &types, QStringList *unanswered = nullptr)
    {
        Q_UNUSED(unanswered)
        PasteboardValues values;
        for (const QString &type : types)
            if (auto bytes = data(type))
                values.append({type, *bytes});
        return values;
    }
    // The current item's plain text; absent when it has none.
    virtual std::optional<QString> string() = 0;
    // types() and string() of one item, read together: an adapter may ask the owner for both at once.
    struct TypesAndText {
        QStringList types;
        std::optional<QString> text;
    };
    virtual TypesAndText typesAndText() { return {types(), string()}; }
    // string(), where the caller knows the item holds text (a second copy from one field): an adapter
    // may ask the owner for the text alone, and for its types only when that fails.
    virtual std::optional<QString> stringAlone() { return string(); }

    // The text selected in the window that has the keyboard focus, read with no keystroke (X11: the
    // PRIMARY selection, while the focused window's program owns it). Absent when nothing is.
    virtual std::optional<QString> focusedSelection() = 0;
    // The current item was offered by the program that has the keyboard focus (the user copying in
    // it), not by a program in the background such as a clipboard manager.
    virtual bool heldByFocusedApplication() { return false; }

    // A copy into the clipboard has just been asked for: an adapter may start reading the item that
    // answers it as soon as it arrives. Our own next change ends the wait.
    virtual void awaitCopy() {}

    // Leaves the clipboard empty.
    virtual void clear() = 0;
    // Replaces the clipboard's content with one item holding `values` (in one change of owner).
    virtual void write(const PasteboardValues &values) = 0;
    // Puts back what `types()` and `data()` read: the same types, nothing added, with the same bytes.
    virtual void writeExactly(const PasteboardValues &values) { write(values); }

    // The program that has the keyboard focus, as serveToApplication() names it; absent when unknown.
    virtual std::optional<quint32> focusedApplication() { return std::nullopt; }
    // While the clipboard holds what we wrote last, `application` is answered with `item` instead
    // (everyone else still gets what we wrote): a paste sent to it that it has not fetched yet then
    // gets `item`, although the clipboard is the user's again. Ends with endServingApplication(), at
    // our next write or clear, and when another program takes the clipboard. False when the adapter
    // cannot (the clipboard is not ours, or it has no such means).
    virtual bool serveToApplication(quint32 application, const PasteboardValues &item)
    {
        Q_UNUSED(application)
        Q_UNUSED(item)
        return false;
    }
    virtual void endServingApplication() {}

    static Pasteboard &system();
    // The selection that terminals paste on Shift+Insert (X11: PRIMARY), as a pasteboard of its own.
    // Another program's selection reads as its text only.
    static Pasteboard &primarySelection();

Q_SIGNALS:
    void changed();
    // Another program fetched data (not just the list of types) of the item we own: the data of
    // `type` (X11's text targets are named by the MIME type they serve). Emitted after the request
    // has been answered. `byFocusedApplication`: the asking program is the one that has the keyboard
    // focus (an application pasting), not a clipboard manager reading along.
    void dataRequested(const QString &type, bool byFocusedApplication);
};

} // namespace qorvel
