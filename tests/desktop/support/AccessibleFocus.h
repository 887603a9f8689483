#pragma once

#include "platform/Accessibility.h"
#include "platform/Workspace.h"

#include <optional>

namespace qorvel::test {

// The element the frontmost application tells accessibility has the keyboard's focus, if any.
inline std::optional<AXElement> accessibleFocus()
{
    const auto application = Workspace::system().frontmostApplication();
    if (!application)
        return std::nullopt;
    Accessibility &accessibility = Accessibility::system();
    const AXElement root = accessibility.applicationElement(application->processIdentifier);
    const std::optional<AXElement> focus =
        root.isNull() ? std::nullopt : accessibility.elementAttribute(root, QStringLiteral("AXFocusedUIElement"));
    if (!focus || focus->isNull())
        return std::nullopt;
    return focus;
}

} // namespace qorvel::test
