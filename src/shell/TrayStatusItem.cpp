#include "shell/TrayStatusItem.h"

#include "ui/QorvelPalette.h"

#include <QFile>
#include <QPainter>
#include <QSystemTrayIcon>

namespace qorvel {

namespace {

// The orange update dot of an 18-point icon: 5 points wide, 1 point in from the right, 2 down.
QIcon withBadge(const QIcon &base)
{
    QIcon icon;
    for (const int side : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap = base.pixmap(QSize(side, side));
        if (pixmap.isNull())
            continue;
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal scale = side / 18.0;
        const qreal diameter = 5 * scale;
        painter.setPen(Qt::NoPen);
        painter.setBrush(QorvelPalette::orange());
        painter.drawEllipse(QRectF(side - (1 * scale) - diameter, 2 * scale, diameter, diameter));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

TrayStatusItem::TrayStatusItem(QObject *parent) : StatusItem(parent)
{
    // Made even while no status area is there: Qt puts the icon in one that appears later.
    m_tray = new QSystemTrayIcon(this);
    // Any click opens the popover: some panels deliver only the context click to tray icons.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context)
            Q_EMIT clicked();
    });
}

TrayStatusItem::~TrayStatusItem() = default;

bool TrayStatusItem::hasButton() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayStatusItem::setImage(const QString &image, const QString &accessibleDescription)
{
    m_image = image;
    m_description = accessibleDescription;
    refreshIcon();
}

void TrayStatusItem::setBadgeVisible(bool visible)
{
    if (m_badge == visible)
        return;
    m_badge = visible;
    refreshIcon();
}

void TrayStatusItem::setToolTip(const QString &text)
{
    if (m_tray)
        m_tray->setToolTip(text);
}

void TrayStatusItem::setVisible(bool visible)
{
    m_visible = visible;
    if (m_tray)
        m_tray->setVisible(visible && !m_tray->icon().isNull());
}

QRect TrayStatusItem::anchorGeometry() const
{
    return m_tray ? m_tray->geometry() : QRect();
}

void TrayStatusItem::refreshIcon()
{
    if (!m_tray)
        return;
    QIcon icon;
    if (!m_image.isEmpty() && QFile::exists(m_image))
        icon = QIcon(m_image);
    if (m_badge && !icon.isNull())
        icon = withBadge(icon);
    m_tray->setIcon(icon);
    // A tray entry without an image would be an empty, unclickable gap.
    m_tray->setVisible(m_visible && !icon.isNull());
}

} // namespace qorvel
