#pragma once

#include "capture/FocusedTextInputInspection.h"

#include <QSet>
#include <QString>

#include <optional>

namespace qorvel {

// Classifies an element from its role, subrole and flags.
class FocusedTextInputPolicy {
public:
    // Containers: a settable selection range or an editable ancestor does not make them a text input.
    static const QSet<QString> &structuralRoles();

    static FocusedElementCorrectionContext correctionContext(const std::optional<QString> &role,
                                                             const std::optional<QString> &subrole,
                                                             bool isEditable,
                                                             bool selectedTextRangeSettable,
                                                             bool hasEditableAncestor);
    // A plain text field that shows a value but hides its selection is treated as a password field.
    static bool isProtectedTextField(const std::optional<QString> &role,
                                     const std::optional<QSet<QString>> &availableAttributes);
    static bool isStructural(const QString &role);
};

} // namespace qorvel
