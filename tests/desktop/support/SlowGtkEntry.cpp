#include "SlowGtkEntry.h"

#include "ClipboardProbe.h"
#include "TargetApp.h"

#include "platform/Accessibility.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace qorvel::test {

SlowGtkEntry::~SlowGtkEntry()
{
    m_process.kill();
    m_process.waitForFinished(3000);
}

bool SlowGtkEntry::start(const QString &text, int pasteMs, const QList<int> &copyMs, int holdCopy, bool secondField,
                         int lostPastes)
{
    QStringList delays;
    for (int ms : copyMs)
        delays << QString::number(ms);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Debian's interpreter, the one python3-gi is installed for (another python3 may come first on PATH).
    m_process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(QORVEL_SLOW_GTK_ENTRY_PATH), text,
                                                QStringLiteral("--paste-ms"), QString::number(pasteMs),
                                                QStringLiteral("--copy-ms"), delays.join(u','),
                                                QStringLiteral("--hold-copy"), QString::number(holdCopy),
                                                QStringLiteral("--second-field"), secondField ? QStringLiteral("1") : QStringLiteral("0"),
                                                QStringLiteral("--lost-pastes"), QString::number(lostPastes)});
    if (!m_process.waitForStarted() || !spinUntil([&] { return !history().isEmpty(); }, 20000)) {
        qWarning() << "The GTK entry did not start";
        return false;
    }
    if (secondField && !spinUntil([&] { return read(), m_button.has_value(); }, 20000)) {
        qWarning() << "The GTK entry's paste button did not show";
        return false;
    }
    if (!focusWindowOf(m_process.processId()))
        return false;
    Accessibility &accessibility = Accessibility::system();
    const qint32 pid = qint32(m_process.processId());
    if (!spinUntil([&] { return !accessibility.applicationElement(pid).isNull(); }, 20000)) {
        qWarning() << "The GTK entry did not appear on the accessibility bus";
        return false;
    }
    return true;
}

void SlowGtkEntry::read()
{
    m_buffer += m_process.readAllStandardOutput();
    qsizetype end;
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        if (line.startsWith("copy "))
            m_copies = line.mid(5).toInt();
        if (line.startsWith("copied "))
            m_answeredCopies = std::max(m_answeredCopies, line.mid(7).toInt());
        if (line.startsWith("button ")) {
            const QList<QByteArray> at = line.mid(7).split(' ');
            if (at.size() == 2)
                m_button = std::pair{at.at(0).toInt(), at.at(1).toInt()};
        }
        if (line.startsWith("second "))
            m_secondText = QJsonDocument::fromJson("[" + line.mid(7) + "]").array().at(0).toString();
        if (!line.startsWith("text "))
            continue;
        // A JSON string alone is not a document: read it as the one element of an array.
        const QJsonDocument document = QJsonDocument::fromJson("[" + line.mid(5) + "]");
        m_history << document.array().at(0).toString();
    }
}

QString SlowGtkEntry::text()
{
    read();
    return m_history.isEmpty() ? QString() : m_history.last();
}

QStringList SlowGtkEntry::history()
{
    read();
    return m_history;
}

int SlowGtkEntry::copies()
{
    read();
    return m_copies;
}

int SlowGtkEntry::answeredCopies()
{
    read();
    return m_answeredCopies;
}

QString SlowGtkEntry::secondText()
{
    read();
    return m_secondText;
}

bool SlowGtkEntry::clickPasteButton()
{
    read();
    return m_button
        && xdotool({QStringLiteral("mousemove"), QString::number(m_button->first), QString::number(m_button->second),
                    QStringLiteral("click"), QStringLiteral("1")});
}

} // namespace qorvel::test
