#pragma once

#include "shell/StatusItem.h"

#include <QIcon>

class QSystemTrayIcon;

namespace qorvel {

// The status item as a system tray icon (StatusNotifierItem or XEmbed, as Qt finds the panel).
class TrayStatusItem final : public StatusItem {
    Q_OBJECT
public:
    explicit TrayStatusItem(QObject *parent = nullptr);
    ~TrayStatusItem() override;

    // Whether a status area shows the icon now.
    bool hasButton() const override;
    void setImage(const QString &image, const QString &accessibleDescription) override;
    void setBadgeVisible(bool visible) override;
    void setToolTip(const QString &text) override;
    bool isVisible() const override { return m_visible; }
    void setVisible(bool visible) override;
    QRect anchorGeometry() const override;

    QString accessibleDescription() const { return m_description; }

private:
    void refreshIcon();

    QSystemTrayIcon *m_tray = nullptr;
    QString m_image;
    // Trays have no accessible name of their own for the icon; kept for whoever asks.
    QString m_description;
    bool m_badge = false;
    bool m_visible = true;
};

} // namespace qorvel
