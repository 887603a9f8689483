#include "ForeignClipboard.h"

#include "ClipboardProbe.h"

#include <QElapsedTimer>
#include <QFile>

namespace qorvel::test {

namespace {
// A whole offer is several reads by other programs: asked now and then, not back to back.
constexpr int offerPollMs = 50;
} // namespace

QByteArray ClipboardOffer::describe() const
{
    QByteArray text = "targets: " + targets.join(' ');
    for (auto it = bytes.cbegin(); it != bytes.cend(); ++it)
        text += "\n  " + it.key() + ": " + QByteArray::number(it->size()) + " bytes "
            + it->left(40).toPercentEncoding(" <>/=\"");
    return text;
}

ClipboardOffer ClipboardOffer::contentOnly() const
{
    ClipboardOffer content = *this;
    content.targets.removeAll(QByteArrayLiteral("SAVE_TARGETS"));
    content.targets.removeAll(QByteArrayLiteral("application/x-copyq-owner"));
    content.bytes.remove(QByteArrayLiteral("application/x-copyq-owner"));
    return content;
}

std::optional<QByteArray> xclipOut(const QByteArray &target)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o"),
                                          QStringLiteral("-t"), QString::fromLatin1(target)});
    if (!xclip.waitForStarted())
        return std::nullopt;
    if (!spinUntil([&] { return xclip.state() == QProcess::NotRunning; }, 15000)) {
        qWarning("xclip -o -t %s: no answer from the clipboard's owner", target.constData());
        xclip.kill();
        xclip.waitForFinished(3000);
        return std::nullopt;
    }
    if (xclip.exitCode() != 0)
        return std::nullopt;
    return xclip.readAllStandardOutput();
}

std::optional<ClipboardOffer> readClipboardOffer()
{
    const auto list = xclipOut("TARGETS");
    if (!list)
        return std::nullopt;
    ClipboardOffer offer;
    for (const QByteArray &name : list->split('\n'))
        if (!name.trimmed().isEmpty())
            offer.targets.append(name.trimmed());
    for (const QByteArray &name : std::as_const(offer.targets)) {
        if (name == "TARGETS" || name == "TIMESTAMP" || name == "MULTIPLE" || name == "SAVE_TARGETS")
            continue;
        const auto bytes = xclipOut(name);
        if (!bytes)
            return std::nullopt;
        offer.bytes.insert(name, *bytes);
    }
    return offer;
}

std::optional<ClipboardOffer> settledClipboardOffer(int quietMs, int timeoutMs)
{
    std::optional<ClipboardOffer> offer = readClipboardOffer();
    QElapsedTimer unchanged;
    unchanged.start();
    spinUntil(
        [&] {
            if (auto now = readClipboardOffer(); now != offer) {
                offer = now;
                unchanged.restart();
            }
            return unchanged.elapsed() > quietMs;
        },
        timeoutMs, offerPollMs);
    return offer;
}

std::optional<ClipboardOffer> waitForOfferAgain(const ClipboardOffer &before, int timeoutMs, int steadyMs,
                                                bool contentOnly)
{
    std::optional<ClipboardOffer> after;
    QElapsedTimer sameSince;
    auto same = [&] {
        return after && (contentOnly ? after->contentOnly() == before.contentOnly() : *after == before);
    };
    spinUntil(
        [&] {
            if (after = readClipboardOffer(); !same())
                sameSince.invalidate();
            else if (!sameSince.isValid())
                sameSince.start();
            return sameSince.isValid() && sameSince.elapsed() > steadyMs;
        },
        timeoutMs, offerPollMs);
    return after;
}

ForeignClipboardOwner::~ForeignClipboardOwner()
{
    m_process.kill();
    m_process.waitForFinished(3000);
}

bool ForeignClipboardOwner::startXclip(const QByteArray &text)
{
    m_process.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                              QStringLiteral("-i"), QStringLiteral("-quiet")});
    if (!m_process.waitForStarted())
        return false;
    m_process.write(text);
    m_process.closeWriteChannel();
    // Until xclip offers it: what Qorvel put back of an earlier owner may carry the same text.
    return spinUntil(
        [&] { return xclipOut("TARGETS") == QByteArray("TARGETS\nUTF8_STRING\n") && xclipOut("UTF8_STRING") == text; },
        10000);
}

bool ForeignClipboardOwner::startRich(const QString &folder)
{
    const QList<std::pair<QString, QByteArray>> files{
        {QStringLiteral("UTF8_STRING"), QByteArrayLiteral("KNOWN caf\xc3\xa9")},
        {QStringLiteral("text/html"), QByteArrayLiteral("<b>KNOWN</b> caf\xc3\xa9")},
        {QStringLiteral("image/png"), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + QByteArray(3000, '\x7f')}};
    return startOwner(folder, files);
}

namespace {

// A 3840x2160 image as GTK 3 offers it as BMP: 24,883,254 bytes, too large for one request.
QByteArray largeBitmap()
{
    const int width = 3840, height = 2160;
    const quint32 pixels = quint32(width) * 3 * height;
    const auto le = [](quint32 value, int bytes) {
        QByteArray out;
        for (int i = 0; i < bytes; ++i)
            out.append(char((value >> (8 * i)) & 0xff));
        return out;
    };
    QByteArray bmp = "BM" + le(54 + pixels, 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(width, 4) + le(height, 4)
        + le(1, 2) + le(24, 2) + le(0, 4) + le(pixels, 4) + le(2835, 4) + le(2835, 4) + le(0, 4) + le(0, 4);
    bmp.resize(54 + pixels);
    // No two pieces of a transfer alike: a piece lost, repeated or out of order changes the bytes.
    char *pixel = bmp.data() + 54;
    for (quint32 i = 0; i < pixels; ++i)
        pixel[i] = char((i * 7 + i / 65521) % 251);
    return bmp;
}

} // namespace

bool ForeignClipboardOwner::startLargeImage(const QString &folder, bool oneTransferAtATime)
{
    const QByteArray bmp = largeBitmap();
    const QList<std::pair<QString, QByteArray>> files{
        {QStringLiteral("image/png"), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + QByteArray(5000, '\x3c')},
        {QStringLiteral("image/jpeg"), QByteArray("\xff\xd8\xff\xe0", 4) + QByteArray(4000, '\x21')},
        {QStringLiteral("image/bmp"), bmp},
        {QStringLiteral("image/x-bmp"), bmp},
        {QStringLiteral("image/x-MS-bmp"), bmp},
        {QStringLiteral("UTF8_STRING"), QByteArrayLiteral("KNOWN caf\xc3\xa9")}};
    return startOwner(folder, files,
                      oneTransferAtATime ? QStringList{QStringLiteral("--one-transfer-at-a-time")} : QStringList());
}

namespace {

// Three slightly different images under GTK 3's three BMP names (a type handed over in another's
// place shows), beside UTF-8 text.
QList<std::pair<QString, QByteArray>> threeBitmapsAndText()
{
    QList<std::pair<QString, QByteArray>> files;
    const QString names[] = {QStringLiteral("image/bmp"), QStringLiteral("image/x-bmp"), QStringLiteral("image/x-MS-bmp")};
    QByteArray bmp = largeBitmap();
    for (const QString &name : names) {
        files.append({name, bmp});
        bmp[bmp.size() - 1] = char(bmp.at(bmp.size() - 1) + 1);
    }
    files.append({QStringLiteral("UTF8_STRING"), QByteArrayLiteral("KNOWN caf\xc3\xa9")});
    return files;
}

} // namespace

bool ForeignClipboardOwner::startSlowLargeImage(const QString &folder)
{
    return startOwner(folder, threeBitmapsAndText(),
                      {QStringLiteral("--one-transfer-at-a-time"), QStringLiteral("--convert-ms=2000-3000")});
}

bool ForeignClipboardOwner::startBusyLargeImage(const QString &folder, int convertMs)
{
    return startOwner(folder, threeBitmapsAndText(),
                      {QStringLiteral("--one-transfer-at-a-time"), QStringLiteral("--convert-ms=%1-%1").arg(convertMs),
                       QStringLiteral("--busy")});
}

QStringList ForeignClipboardOwner::progress()
{
    while (m_process.canReadLine())
        m_progress.append(QString::fromUtf8(m_process.readLine()).trimmed());
    return m_progress;
}

bool ForeignClipboardOwner::startOwner(const QString &folder, const QList<std::pair<QString, QByteArray>> &files,
                                       const QStringList &options)
{
    // Its TARGETS answer: TARGETS and TIMESTAMP, then the targets given, in order.
    m_offered = {{QByteArrayLiteral("TARGETS"), QByteArrayLiteral("TIMESTAMP")}, {}};
    for (const auto &[target, bytes] : files) {
        m_offered.targets.append(target.toLatin1());
        m_offered.bytes.insert(target.toLatin1(), bytes);
    }
    QStringList arguments = options;
    for (const auto &[target, bytes] : files) {
        const QString path = folder + QLatin1Char('/') + QString(target).replace(QLatin1Char('/'), QLatin1Char('_'));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
        arguments.append(target + QLatin1Char('=') + path);
    }
    m_process.start(QStringLiteral(QORVEL_CLIPBOARD_OWNER_PATH), arguments);
    return m_process.waitForStarted()
        && spinUntil([&] { return m_process.canReadLine() && m_process.readLine().startsWith("ready"); }, 10000);
}

} // namespace qorvel::test
