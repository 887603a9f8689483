#include "ToastMessage.h"

#include <atspi/atspi.h>

namespace qorvel::test {

namespace {

// The description of the first accessible object under `node` named `name`, searched depth first;
// empty when there is none.
QString descriptionOf(AtspiAccessible *node, const QString &name, int depth = 0)
{
    if (depth > 30)
        return {};
    QString found;
    const int count = atspi_accessible_get_child_count(node, nullptr);
    for (int i = 0; i < count && found.isEmpty(); ++i) {
        AtspiAccessible *child = atspi_accessible_get_child_at_index(node, i, nullptr);
        if (!child)
            continue;
        gchar *childName = atspi_accessible_get_name(child, nullptr);
        if (childName && QString::fromUtf8(childName) == name) {
            gchar *description = atspi_accessible_get_description(child, nullptr);
            found = QString::fromUtf8(description ? description : "");
            g_free(description);
        } else {
            found = descriptionOf(child, name, depth + 1);
        }
        g_free(childName);
        g_object_unref(child);
    }
    return found;
}

} // namespace

QString toastMessage()
{
    if (atspi_init() > 1)
        return {};
    AtspiAccessible *desktop = atspi_get_desktop(0);
    atspi_accessible_set_cache_mask(desktop, ATSPI_CACHE_NONE);
    const QString found = descriptionOf(desktop, QStringLiteral("Correction failed"));
    g_object_unref(desktop);
    return found;
}

} // namespace qorvel::test
