#pragma once

namespace qorvel {

// What of the user's clipboard could not be read from the program that held it, and so could not
// be put back after a correction used the clipboard.
enum class ClipboardLoss {
    none,
    someTypes, // some of its types; what it held is still there in others, or it is a mix
    image,     // its image, in every type it had; everything else is kept
    text,      // its plain text, in every type it had; everything else is kept
    all,       // nothing of it could be read
};

} // namespace qorvel
