#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

#include <memory>
#include <optional>

namespace qorvel {

// One X selection (CLIPBOARD, or PRIMARY) at the level of X targets, on a connection of its own:
// reads the targets and bytes another program offers, and offers exactly such a list again. Qt's
// clipboard would offer text under every text target it knows (a Latin-1 STRING among them), drop the
// property types, and take the selection with the time of the last event it saw, which the server
// ignores once another program took the selection later.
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

    // `selection`: the selection's atom name, "CLIPBOARD" or "PRIMARY".
    explicit X11ClipboardSelection(const QByteArray &selection, QObject *parent = nullptr);
    ~X11ClipboardSelection() override;

    bool isAvailable() const;
    // The window that owns the selection while we offer a list.
    unsigned ownWindow() const;

    // The target names the current owner lists, in its order; absent when it does not answer.
    // `unanswered`, when given, tells whether it never answered (as opposed to refusing).
    std::optional<QList<QByteArray>> targets(bool *unanswered = nullptr);
    // The target names in the data of a TARGETS answer (as readAll() gives it).
    QList<QByteArray> targetNames(const QByteArray &targetsAnswer);
    // One target's answer; absent when the owner refuses it or does not answer.
    std::optional<Target> read(const QByteArray &target);
    // The answers to several targets, asked for all at once; in the order of `targets`. What the owner
    // leaves unfinished or unanswered meanwhile is asked for again on its own, one at a time. An owner
    // is waited for as long as it makes progress, and given up on after ten seconds of silence, at
    // once when its program ends, and after a minute in all. `unanswered`, when given, receives the
    // targets the owner did not hand over in the end (as opposed to those it refused).
    QList<std::optional<Target>> readAll(const QList<QByteArray> &targets, QList<QByteArray> *unanswered = nullptr);

    // Asks the current owner for `targets` now, without waiting: the next readAll() or read() of any of
    // them takes these answers instead of asking again. Meant for an owner just seen to take the
    // selection: should it change hands before that reading, drop the prefetch.
    void prefetch(const QList<QByteArray> &targets);
    void dropPrefetch();

    // Takes the selection and answers for exactly `targets`, listed in `order` (the owner's TARGETS
    // answer, meta-targets included); a target larger than one request is handed over in pieces.
    // False when it could not take it or a target's data does not fit its format.
    bool offer(const QList<QByteArray> &order, const QList<Target> &targets);
    // Leaves the selection without an owner. False when the server did not take it.
    bool clear();

    // While we own the selection, the windows of the program that owns `window` are answered with
    // `targets`, listed in `order`, instead of our offer. Ends at endServingClient(), at the next
    // offer() or clear(), and when another program takes the selection. False when we do not own it
    // or a target's data does not fit its format.
    bool serveClient(quint32 window, const QList<QByteArray> &order, const QList<Target> &targets);
    void endServingClient();

Q_SIGNALS:
    // Another program fetched data of `target` (not just the list of targets); emitted on the owner's
    // thread once the request has been answered, so connect it queued. `requestor`: the asking
    // program's window.
    void dataServed(quint32 requestor, const QByteArray &target);

private:
    struct Owner;
    struct State;
    std::unique_ptr<State> d;
};

} // namespace qorvel
