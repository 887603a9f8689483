#include "capture/FocusedTextInputPolicy.h"

namespace qorvel {

QString caseName(FocusedElementCorrectionContext context)
{
    switch (context) {
    case FocusedElementCorrectionContext::secureTextInput: return QStringLiteral("secureTextInput");
    case FocusedElementCorrectionContext::textInput: return QStringLiteral("textInput");
    case FocusedElementCorrectionContext::other: break;
    }
    return QStringLiteral("other");
}

QString caseName(FocusedTextSelectionState state)
{
    switch (state) {
    case FocusedTextSelectionState::empty: return QStringLiteral("empty");
    case FocusedTextSelectionState::nonEmpty: return QStringLiteral("nonEmpty");
    case FocusedTextSelectionState::unknown: break;
    }
    return QStringLiteral("unknown");
}

const QSet<QString> &FocusedTextInputPolicy::structuralRoles()
{
    static const QSet<QString> roles{QStringLiteral("AXApplication"), QStringLiteral("AXGroup"),
                                     QStringLiteral("AXScrollArea"), QStringLiteral("AXWebArea"),
                                     QStringLiteral("AXWindow")};
    return roles;
}

bool FocusedTextInputPolicy::isStructural(const QString &role)
{
    return structuralRoles().contains(role);
}

FocusedElementCorrectionContext FocusedTextInputPolicy::correctionContext(const std::optional<QString> &role,
                                                                          const std::optional<QString> &subrole,
                                                                          bool isEditable,
                                                                          bool selectedTextRangeSettable,
                                                                          bool hasEditableAncestor)
{
    const QString secure = QStringLiteral("AXSecureTextField");
    if (role == secure || subrole == secure)
        return FocusedElementCorrectionContext::secureTextInput;
    if (role == QLatin1String("AXTextField") || role == QLatin1String("AXTextArea")
        || role == QLatin1String("AXComboBox"))
        return FocusedElementCorrectionContext::textInput;
    if (subrole == QLatin1String("AXSearchField"))
        return FocusedElementCorrectionContext::textInput;
    if (isEditable)
        return FocusedElementCorrectionContext::textInput;
    const bool container = role && isStructural(*role);
    if (selectedTextRangeSettable && !container)
        return FocusedElementCorrectionContext::textInput;
    if (hasEditableAncestor && !container)
        return FocusedElementCorrectionContext::textInput;
    return FocusedElementCorrectionContext::other;
}

bool FocusedTextInputPolicy::isProtectedTextField(const std::optional<QString> &role,
                                                  const std::optional<QSet<QString>> &availableAttributes)
{
    if (role != QLatin1String("AXTextField") || !availableAttributes)
        return false;
    return availableAttributes->contains(QStringLiteral("AXValue"))
        && !availableAttributes->contains(QStringLiteral("AXSelectedText"))
        && !availableAttributes->contains(QStringLiteral("AXSelectedTextRange"));
}

} // namespace qorvel
