#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

namespace qorvel::test {

// Clipboard content as MIME type -> bytes.
using ClipboardFormats = QMap<QString, QByteArray>;

// Processes events until `done` holds or the time runs out. A desktop test must keep its event loop
// running while it waits: this process may own the clipboard and have to answer other clients.
// Handles events until `done` holds, asking it every `pollMs` (a check that reads the clipboard through
// other programs asks less often: each read is served by the programs under test).
bool spinUntil(const std::function<bool()> &done, int timeoutMs = 15000, int pollMs = 5);

// Meta-targets every X owner lists; they are not content.
bool isXMetaTarget(const QString &format);

QByteArray encodeFormats(const ClipboardFormats &formats);
ClipboardFormats decodeFormats(const QByteArray &json);

// A test executable doubles as another X client: run with "--dump" it prints what it reads from the
// clipboard; with "--own FILE" it owns the clipboard with the encoded formats of FILE until killed.
bool isClipboardHelperInvocation(int argc, char **argv);
int clipboardHelperMain(int argc, char **argv);

// What a third program reads from the clipboard right now (started from this same executable).
std::optional<ClipboardFormats> readClipboardByAnotherClient();
// The text another program (xclip) reads from the primary selection right now; absent when none.
std::optional<QString> readPrimarySelectionByAnotherClient();

} // namespace qorvel::test
