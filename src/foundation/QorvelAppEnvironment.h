#pragma once

#include "foundation/QorvelRuntimeConfiguration.h"

#include <QString>

namespace qorvel {

// The running build as its bundle describes it, read at the moment of each call (never cached).
namespace QorvelAppEnvironment {

QorvelRuntimeConfiguration current();

// The name shown in window titles and labels.
QString displayName();

// The version line of the About tab.
QString versionText();
QString versionText(const QString &version, const QString &build);

} // namespace QorvelAppEnvironment

} // namespace qorvel
