#pragma once

#include <QObject>
#include <QRect>
#include <QString>

namespace qorvel {

// The application's icon in the panel's status area. Without a status area (a desktop with no system
// tray) it has no button: nothing is drawn and it is never clicked, but its visibility is still kept.
class StatusItem : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool hasButton() const = 0;
    // `image` is a resource path; one that does not exist leaves the button without an image.
    virtual void setImage(const QString &image, const QString &accessibleDescription) = 0;
    virtual void setBadgeVisible(bool visible) = 0;
    virtual void setToolTip(const QString &text) = 0;
    virtual bool isVisible() const = 0;
    virtual void setVisible(bool visible) = 0;
    // Where the button is on screen, in global coordinates; empty when the panel does not say.
    virtual QRect anchorGeometry() const = 0;

Q_SIGNALS:
    void clicked();
};

} // namespace qorvel
