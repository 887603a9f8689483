#include "capture/FocusedFieldLength.h"

namespace qorvel {

bool FocusedFieldLength::isEmpty(Accessibility &accessibility, qint32 processIdentifier)
{
    const AccessibilityInspection inspecting(accessibility);
    const AXElement application = accessibility.applicationElement(processIdentifier);
    if (application.isNull())
        return false;
    const auto focused = accessibility.elementAttribute(application, QStringLiteral("AXFocusedUIElement"));
    return focused && !focused->isNull() && accessibility.characterCount(*focused) == 0;
}

} // namespace qorvel
