#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace qorvel::PasteboardTextCandidate {

// Types that mean the copy holds files, not text.
QSet<QString> rejectedTypeNames();
// True as soon as one of `types` is a file type, even next to plain text.
bool isRejected(const QStringList &types);

} // namespace qorvel::PasteboardTextCandidate
