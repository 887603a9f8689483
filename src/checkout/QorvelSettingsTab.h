#pragma once

namespace qorvel {

// The settings window's tabs; the performance tab exists only in the VPS build.
enum class QorvelSettingsTab { performance, general, history, about };

} // namespace qorvel
