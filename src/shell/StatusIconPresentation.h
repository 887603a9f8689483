#pragma once

#include "correction/engine/CorrectionStatus.h"

#include <QString>

#include <optional>

namespace qorvel {

// What the tray icon shows for each correction status.
struct StatusIconPresentation {
    // Qt resource path of the image.
    QString image;
    QString accessibleDescription;
    // Seconds after which the icon goes back to idle; none when it stays until the next status.
    std::optional<double> resetAfter;

    bool operator==(const StatusIconPresentation &) const = default;

    static StatusIconPresentation forStatus(CorrectionStatus status);

    // The resting image, drawn for the panel (it replaces the status images when idle).
    static QString restingImage() { return QStringLiteral(":/qorvel/icons/MenuBarIcon.svg"); }
    // "Qorvel", or "Qorvel — Update <version> available" while an update is offered; a status
    // description other than at rest follows on its own line.
    static QString toolTip(const QString &availableVersion, const QString &statusDescription = {});
};

} // namespace qorvel
