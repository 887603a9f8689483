#pragma once

#include "platform/Accessibility.h"

#include <QtGlobal>

namespace qorvel {

// An application leaves a Copy unanswered when nothing is selected, as in an empty field after Select
// All, and when it is too busy to answer: the field's length, read through accessibility (never its
// text), tells the two apart.
class FocusedFieldLength {
public:
    // The focused element of the application reads as holding no text at all; false when it holds
    // some, or cannot be read.
    static bool isEmpty(Accessibility &accessibility, qint32 processIdentifier);
};

} // namespace qorvel
