#include "ClipboardProbe.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QProcess>
#include <QTimer>

#include <iostream>

namespace qorvel::test {

bool spinUntil(const std::function<bool()> &done, int timeoutMs, int pollMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        // Sleeps until events come, a few milliseconds at a time: spinning here would take a whole core
        // from the applications under test, and a small machine has two.
        QEventLoop loop;
        QTimer::singleShot(pollMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

bool isXMetaTarget(const QString &f)
{
    return f == QLatin1String("TARGETS") || f == QLatin1String("MULTIPLE") || f == QLatin1String("TIMESTAMP")
        || f == QLatin1String("SAVE_TARGETS");
}

QByteArray encodeFormats(const ClipboardFormats &formats)
{
    QJsonObject o;
    for (auto it = formats.cbegin(); it != formats.cend(); ++it)
        o.insert(it.key(), QString::fromLatin1(it.value().toBase64()));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

ClipboardFormats decodeFormats(const QByteArray &json)
{
    ClipboardFormats formats;
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    for (auto it = o.begin(); it != o.end(); ++it)
        formats.insert(it.key(), QByteArray::fromBase64(it.value().toString().toLatin1()));
    return formats;
}

bool isClipboardHelperInvocation(int argc, char **argv)
{
    return argc > 1 && (QByteArray(argv[1]) == "--own" || QByteArray(argv[1]) == "--dump");
}

int clipboardHelperMain(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QByteArray mode = argv[1];
    if (mode == "--own" && argc > 2) {
        QFile source(QString::fromLocal8Bit(argv[2]));
        if (!source.open(QIODevice::ReadOnly))
            return 2;
        auto *mime = new QMimeData;
        const ClipboardFormats formats = decodeFormats(source.readAll());
        for (auto it = formats.cbegin(); it != formats.cend(); ++it)
            mime->setData(it.key(), it.value());
        QApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
        std::cout << "ready" << std::endl;
        return app.exec();
    }
    if (mode == "--dump") {
        ClipboardFormats formats;
        if (const QMimeData *mime = QApplication::clipboard()->mimeData(QClipboard::Clipboard))
            for (const QString &f : mime->formats())
                if (!isXMetaTarget(f))
                    formats.insert(f, mime->data(f));
        std::cout << encodeFormats(formats).constData() << std::endl;
        return 0;
    }
    return 2;
}

std::optional<ClipboardFormats> readClipboardByAnotherClient()
{
    QProcess dump;
    dump.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    dump.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--dump")});
    if (!dump.waitForStarted() || !spinUntil([&] { return dump.state() == QProcess::NotRunning; }, 15000)
        || dump.exitCode() != 0)
        return std::nullopt;
    return decodeFormats(dump.readAllStandardOutput().trimmed());
}

std::optional<QString> readPrimarySelectionByAnotherClient()
{
    // This process may own the selection: the event loop runs while xclip asks.
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("primary"), QStringLiteral("-o")});
    if (!xclip.waitForStarted() || !spinUntil([&] { return xclip.state() == QProcess::NotRunning; }, 15000)
        || xclip.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

} // namespace qorvel::test
