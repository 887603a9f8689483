#include "platform/DisplayOptions.h"
#include "platform/linux/LinuxAdapters.h"

#include <gio/gio.h>

namespace qorvel {

namespace {
constexpr const char *interfaceSchema = "org.gnome.desktop.interface";
constexpr const char *animationsKey = "enable-animations";

// GNOME's "enable-animations" switch stands for Reduce Motion (off = reduce). Desktops without the
// schema animate, as they would by default. There is no desktop-wide colour-independence option.
class GnomeDisplayOptions final : public DisplayOptions {
public:
    ~GnomeDisplayOptions() override
    {
        if (m_settings)
            g_object_unref(m_settings);
    }

    bool shouldReduceMotion() const override
    {
        GSettings *settings = interfaceSettings();
        return settings && !g_settings_get_boolean(settings, animationsKey);
    }

    bool shouldDifferentiateWithoutColor() const override { return false; }

private:
    // Looked up once: g_settings_new() aborts on a missing schema, so the schema is checked first.
    // The GSettings object follows later changes of the key by itself.
    GSettings *interfaceSettings() const
    {
        if (m_lookedUp)
            return m_settings;
        m_lookedUp = true;
        GSettingsSchemaSource *source = g_settings_schema_source_get_default();
        if (!source)
            return nullptr;
        GSettingsSchema *schema = g_settings_schema_source_lookup(source, interfaceSchema, TRUE);
        if (!schema)
            return nullptr;
        if (g_settings_schema_has_key(schema, animationsKey)) {
            GSettingsSchemaKey *key = g_settings_schema_get_key(schema, animationsKey);
            const bool isBoolean = g_variant_type_equal(g_settings_schema_key_get_value_type(key),
                                                        G_VARIANT_TYPE_BOOLEAN);
            g_settings_schema_key_unref(key);
            if (isBoolean)
                m_settings = g_settings_new_full(schema, nullptr, nullptr);
        }
        g_settings_schema_unref(schema);
        return m_settings;
    }

    mutable bool m_lookedUp = false;
    mutable GSettings *m_settings = nullptr;
};
} // namespace

std::unique_ptr<DisplayOptions> makeGnomeDisplayOptions()
{
    return std::make_unique<GnomeDisplayOptions>();
}

} // namespace qorvel
