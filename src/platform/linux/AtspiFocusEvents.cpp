#include "platform/linux/AtspiFocusEvents.h"

#include "core/Logging.h"
#include "platform/linux/AtspiSupport.h"

namespace qorvel {

namespace {
const char *const kFocusEvent = "object:state-changed:focused";
}

AtspiFocusEvents::AtspiFocusEvents()
{
    m_listener = atspi_event_listener_new(&AtspiFocusEvents::onFocusEvent, this, nullptr);
    GErrorHolder error;
    if (!atspi_event_listener_register(m_listener, kFocusEvent, error.out()))
        qCWarning(logCategory("TextInputInspection")) << "Focus events are not available";
}

AtspiFocusEvents::~AtspiFocusEvents()
{
    if (m_listener) {
        atspi_event_listener_deregister(m_listener, kFocusEvent, nullptr);
        g_object_unref(m_listener);
    }
    if (m_focused)
        g_object_unref(m_focused);
}

void AtspiFocusEvents::onFocusEvent(AtspiEvent *event, void *data)
{
    auto *self = static_cast<AtspiFocusEvents *>(data);
    if (event->source) {
        if (event->detail1) {
            if (self->m_focused)
                g_object_unref(self->m_focused);
            self->m_focused = ATSPI_ACCESSIBLE(g_object_ref(event->source));
        } else if (self->m_focused == event->source) {
            g_object_unref(self->m_focused);
            self->m_focused = nullptr;
        }
    }
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

} // namespace qorvel
