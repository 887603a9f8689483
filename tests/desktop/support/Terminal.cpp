#include "Terminal.h"

#include "ClipboardProbe.h"
#include "TargetApp.h"

#include <QFile>

namespace qorvel::test {

Terminal::~Terminal()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

bool Terminal::start()
{
    QFile script(m_dir.filePath(QStringLiteral("run.sh")));
    if (!script.open(QIODevice::WriteOnly))
        return false;
    script.write("trap 'echo INT >> \"$1/trap\"' INT\n"
                 "for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14; do echo 'teh cat sat'; done\n"
                 ": > \"$1/printed\"\n"
                 "IFS= read -r -e line\n"
                 "printf '%s' \"$line\" > \"$1/line\"\n"
                 "sleep 100\n");
    script.close();
    const QString command = QStringLiteral("bash --norc --noprofile %1 %2").arg(script.fileName(), m_dir.path());
    if (m_program == QLatin1String("xterm"))
        m_process.start(m_program, {QStringLiteral("-geometry"), QStringLiteral("80x24+0+0"), QStringLiteral("-e"),
                                    QStringLiteral("bash"), QStringLiteral("--norc"), QStringLiteral("--noprofile"),
                                    script.fileName(), m_dir.path()});
    else
        m_process.start(m_program, {QStringLiteral("--no-remote"), QStringLiteral("--geometry=80x24"),
                                    QStringLiteral("-e"), command});
    if (!m_process.waitForStarted())
        return false;
    const auto window = windowOf(m_process.processId());
    if (!window)
        return false;
    m_window = *window;
    if (!xdotool({QStringLiteral("windowmove"), m_window, QStringLiteral("0"), QStringLiteral("0")})
        || !xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_window}))
        return false;
    QProcess geometry;
    geometry.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), m_window});
    if (!geometry.waitForFinished(5000))
        return false;
    for (const QByteArray &line : geometry.readAllStandardOutput().split('\n')) {
        if (line.startsWith("WIDTH="))
            m_width = line.mid(6).toInt();
        if (line.startsWith("HEIGHT="))
            m_height = line.mid(7).toInt();
    }
    // The shell has printed its lines (on a busy machine that can take a while).
    return spinUntil([this] { return QFile::exists(m_dir.filePath(QStringLiteral("printed"))); }, 20000) && m_width > 0
        && m_height > 0;
}

bool Terminal::selectWord()
{
    return click({QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"), QStringLiteral("80"),
              QStringLiteral("1")},
             0.3);
}

bool Terminal::selectLines()
{
    return xdotool({QStringLiteral("mousemove"), QString::number(8), QString::number(int(m_height * 0.25)),
                    QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"),
                    QString::number(m_width / 2), QString::number(int(m_height * 0.4)), QStringLiteral("mouseup"),
                    QStringLiteral("1")});
}

bool Terminal::pressReturn()
{
    return xdotool({QStringLiteral("key"), QStringLiteral("--window"), m_window, QStringLiteral("Return")});
}

bool Terminal::interrupted() const { return QFile::exists(m_dir.filePath(QStringLiteral("trap"))); }

std::optional<QString> Terminal::readLine()
{
    QFile file(m_dir.filePath(QStringLiteral("line")));
    if (!spinUntil([&] { return file.exists(); }, 15000) || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

bool Terminal::click(QStringList clickArguments, double height)
{
    return xdotool(QStringList{QStringLiteral("mousemove"), QString::number(8), QString::number(int(m_height * height)),
                               QStringLiteral("click")}
                   + clickArguments);
}

} // namespace qorvel::test
