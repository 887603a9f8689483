#pragma once

namespace qorvel::PasteRestoreDelay {

// Seconds between the Paste keystroke and the clipboard restore: long enough for a target that was
// slow to answer Copy to have fetched the paste, at most 1 s.
double delay(double slowestCopyAnswer, int unansweredCopies);

} // namespace qorvel::PasteRestoreDelay
