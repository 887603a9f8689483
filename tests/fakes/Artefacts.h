#pragma once

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <QTest>
#include <QWidget>

namespace qorvel::test {

// Screenshots are for human review, never compared. They go to $QORVEL_ARTEFACTS, or to artefacts/
// in the test's build folder. Header-only so that the build folder is the calling test's own.
inline QString artefactsFolder()
{
    QString folder = qEnvironmentVariable("QORVEL_ARTEFACTS");
    if (folder.isEmpty())
        folder = QStringLiteral(QT_TESTCASE_BUILDDIR "/artefacts");
    QDir().mkpath(folder);
    return folder;
}

// Saves `window` as <name>.png on a grey desktop-like ground, so its shape and transparency show.
inline void saveScreenshot(QWidget *window, const QString &name)
{
    const QPixmap shot = window->grab();
    QImage canvas(shot.size() + QSize(48, 48), QImage::Format_ARGB32);
    canvas.fill(QColor(118, 124, 134));
    QPainter painter(&canvas);
    painter.drawPixmap(24, 24, shot);
    painter.end();
    QVERIFY(canvas.save(artefactsFolder() + QLatin1Char('/') + name + QStringLiteral(".png")));
}

} // namespace qorvel::test
