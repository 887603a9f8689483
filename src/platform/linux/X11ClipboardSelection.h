#pragma once

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QObject>

#include <memory>
#include <optional>

namespace qorvel {

// One X selection (CLIPBOARD, or PRIMARY) at the level of X targets: reads the targets and bytes
// another program offers, and offers exactly such a list again. Qt's clipboard would offer text under
// every text target it knows (a Latin-1 STRING among them), drop the property types, and take the
// selection with the time of the last event it saw, which the server ignores once another program
// took the selection later. Reading, owning and answering each run on a connection of their own; the
// reading and the answering on threads of their own, so that neither a slow owner nor a slow reader
// ever holds the caller's thread.
class X11ClipboardSelection final : public QObject {
    Q_OBJECT
public:
    struct Target {
        QByteArray name;
        QByteArray type; // the property type the owner answered with
        int format = 8;  // 8, 16 or 32 bits per item
        QByteArray data;
        bool operator==(const Target &) const = default;
    };

    // What one reading gave.
    struct Reading {
        // The answer to each target asked for, in the order asked; absent when the owner refused it
        // or did not hand it over.
        QList<std::optional<Target>> answers;
        // The targets the owner did not hand over in the end (as opposed to those it refused).
        QList<QByteArray> unanswered;
        // The target names of the TARGETS answer, when TARGETS was asked for and answered.
        std::optional<QList<QByteArray>> listed;
    };

    // What the user does in a program that can make it paste or copy: a key that pastes (Control+V,
    // Shift+Insert, the Paste key) or copies (Control+C, Control+X, Control+Insert, Shift+Delete, the
    // Copy and Cut keys), whatever the keyboard layout; a key that opens the menus either is chosen
    // from (Menu, F10, Alt with a letter); a press of a pointer button on one of its windows.
    enum class UserAction { paste, copy };

    // `selection`: the selection's atom name, "CLIPBOARD" or "PRIMARY".
    explicit X11ClipboardSelection(const QByteArray &selection, QObject *parent = nullptr);
    ~X11ClipboardSelection() override;

    bool isAvailable() const;
    // The window that owns the selection while we offer a list.
    unsigned ownWindow() const;
    // The bits of a window's identifier that name its program (every window of one X client shares them).
    quint32 clientOf(quint32 window) const;

    // The answers to several targets, asked for all at once: they come when the owner has handed them
    // over, read on the reading thread. What the owner leaves unfinished or unanswered meanwhile is
    // asked for again on its own, one at a time. An owner is waited for as long as it makes progress
    // or its program is at work, and given up on at once when its program ends, after ten seconds
    // of silence when its program is stopped or idle, and after five minutes of work without a byte.
    // Readings run one after another, in the order asked.
    QFuture<Reading> readAll(const QList<QByteArray> &targets);

    // Asks the current owner for `targets` now, without waiting: the next readAll() of any of them takes
    // these answers instead of asking again. Meant for an owner just seen to take the selection: should
    // it change hands before that reading, drop the prefetch.
    void prefetch(const QList<QByteArray> &targets);
    void dropPrefetch();

    // Takes the selection and answers for exactly `targets`, listed in `order` (the owner's TARGETS
    // answer, meta-targets included); a target larger than one request is handed over in pieces.
    // False when it could not take it or a target's data does not fit its format.
    bool offer(const QList<QByteArray> &order, const QList<Target> &targets);
    // Leaves the selection without an owner. False when the server did not take it.
    bool clear();

    // Hands what we offer to the session's clipboard manager (the owner of CLIPBOARD_MANAGER) before
    // we end: asks it to save our targets, and goes on answering its reads on the owner's thread.
    // The future tells whether the manager said it was done; it ends false at once when we do not
    // own the selection or no manager runs. The caller bounds the wait.
    QFuture<bool> handOverToManager();

    // While we own the selection, the windows of the program that owns `window` are answered with
    // `targets`, listed in `order`, instead of our offer. Ends at endServingClient(), at the next
    // offer() or clear(), when another program takes the selection, and when the user does what can
    // paste in that program (UserAction::paste): its paste then gets our offer. The user's action is
    // seen before any request it causes. False when we do not own it or a target's data does not
    // fit its format.
    bool serveClient(quint32 window, const QList<QByteArray> &order, const QList<Target> &targets);
    void endServingClient();
    bool isServingClient() const;

    // The user's actions, counted from our start: a mark now, and whether since `mark` the user did
    // what can make the program that owns `window` do `action`. Every action the server saw before
    // the call is counted.
    quint64 userActionMark();
    bool userActedSince(quint64 mark, quint32 window, UserAction action);

Q_SIGNALS:
    // Another program fetched data of `target` (not just the list of targets); emitted on the owner's
    // thread once the request has been answered, so connect it queued. `requestor`: the asking
    // program's window; `servedClient`: it was answered with what serveClient() gave its program.
    void dataServed(quint32 requestor, const QByteArray &target, bool servedClient);

private:
    struct Owner;
    struct Reader;
    struct State;
    std::unique_ptr<State> d;
};

} // namespace qorvel
