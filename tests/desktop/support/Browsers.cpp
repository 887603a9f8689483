#include "Browsers.h"

#include "ClipboardProbe.h"
#include "TargetApp.h"

#include <QProcess>

namespace qorvel::test {

bool Browser::focus() const
{
    return !m_window.isEmpty() && xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_window});
}

QString Browser::title() const
{
    QProcess name;
    name.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), m_window});
    if (m_window.isEmpty() || !name.waitForFinished(5000))
        return {};
    return QString::fromUtf8(name.readAllStandardOutput()).trimmed();
}

bool Chromium::start(const QString &url, const std::function<bool()> &loaded)
{
    if (!m_profile.isValid())
        return false;
    QProcess &process = m_program.process();
    process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QStringLiteral("chromium"),
                  {QStringLiteral("--no-sandbox"), QStringLiteral("--no-first-run"),
                   QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                   QStringLiteral("--disable-sync"), QStringLiteral("--user-data-dir=") + m_profile.path(),
                   QStringLiteral("--window-position=0,0"), QStringLiteral("--window-size=900,700"), url});
    if (!process.waitForStarted(10000))
        return false;
    m_window = windowOf(process.processId()).value_or(QString());
    return !m_window.isEmpty() && spinUntil(loaded, 60000);
}

bool Firefox::start(const QString &url, const std::function<bool()> &loaded)
{
    if (!m_profile.isValid())
        return false;
    QProcess &process = m_program.process();
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QStringLiteral("firefox-esr"),
                  {QStringLiteral("--no-remote"), QStringLiteral("--new-instance"), QStringLiteral("-profile"),
                   m_profile.path(), QStringLiteral("--window-size"), QStringLiteral("900,700"), url});
    if (!process.waitForStarted(10000))
        return false;
    return spinUntil(
        [this, &loaded] {
            m_window = findVisibleWindow({QStringLiteral("--class"), QStringLiteral("firefox")});
            return !m_window.isEmpty() && loaded();
        },
        90000);
}

std::unique_ptr<Browser> makeBrowser(const QString &name)
{
    if (name == QLatin1String("chromium"))
        return std::make_unique<Chromium>();
    return std::make_unique<Firefox>();
}

QString browserProgram(const QString &name)
{
    return name == QLatin1String("chromium") ? QStringLiteral("chromium") : QStringLiteral("firefox-esr");
}

} // namespace qorvel::test
