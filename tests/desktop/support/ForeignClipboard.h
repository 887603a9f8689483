#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>

#include <optional>

namespace qorvel::test {

// What the clipboard offers, as another program (xclip) reads it: TARGETS, then each data target's bytes.
struct ClipboardOffer {
    QList<QByteArray> targets;
    QMap<QByteArray, QByteArray> bytes;
    bool operator==(const ClipboardOffer &) const = default;
    QByteArray describe() const;
    // Without SAVE_TARGETS, the request to a clipboard manager to keep the content that GTK owners
    // offer, and without CopyQ's mark of its own copies, which names the copy and changes each time
    // CopyQ offers the same text again: the same content, whichever program offers it.
    ClipboardOffer contentOnly() const;
};

// One target of the clipboard as xclip reads it; none when it cannot.
std::optional<QByteArray> xclipOut(const QByteArray &target);
std::optional<ClipboardOffer> readClipboardOffer();
// What the clipboard offers once it has stayed the same for `quietMs` (a clipboard manager takes over
// what the user copies or selects when it next looks, seconds later on a busy machine); the last
// offer read when it has not within `timeoutMs`.
std::optional<ClipboardOffer> settledClipboardOffer(int quietMs, int timeoutMs = 30000);
// Waits until the clipboard offers `before` again and goes on offering it for `steadyMs` (past the
// time a late Copy answer is still put right); the last offer read, for a failure's message.
// With `contentOnly`, offers are compared by their contentOnly().
std::optional<ClipboardOffer> waitForOfferAgain(const ClipboardOffer &before, int timeoutMs = 15000, int steadyMs = 800,
                                                bool contentOnly = false);

// Another program that owns the clipboard until someone else takes it.
class ForeignClipboardOwner {
public:
    ~ForeignClipboardOwner();
    // xclip with one text target.
    bool startXclip(const QByteArray &text);
    // A plain X client with UTF-8 text, HTML and a PNG image, its files written into `folder`.
    bool startRich(const QString &folder);
    // The same client with a 3840x2160 image as GTK 3 offers it (a 24,883,254-byte BMP under three
    // names, too large for one request, with a PNG and a JPEG) beside UTF-8 text. With
    // `oneTransferAtATime`, it hands over large targets asked for together as GTK 3 does: the first
    // to the end, the others never.
    bool startLargeImage(const QString &folder, bool oneTransferAtATime = false);
    // As GTK 3 offers a large image on a busy machine: three such BMP types beside UTF-8 text, each BMP
    // converted for 2 to 3 seconds before it is handed over (the owner answering nothing meanwhile),
    // one large transfer at a time.
    bool startSlowLargeImage(const QString &folder);
    // The same, each BMP converted for `convertMs` with the processor at work, as on a busy machine.
    bool startBusyLargeImage(const QString &folder, int convertMs);
    // What it offers, as a reader of it would find it: told from the files it was given, without
    // asking it (which would make it convert all over again).
    ClipboardOffer offered() const { return m_offered; }
    // The lines it printed since it was ready ("converting image/bmp", ...).
    QStringList progress();
    qint64 processId() const { return m_process.processId(); }

private:
    bool startOwner(const QString &folder, const QList<std::pair<QString, QByteArray>> &files,
                    const QStringList &options = {});

    QProcess m_process;
    ClipboardOffer m_offered;
    QStringList m_progress;
};

} // namespace qorvel::test
