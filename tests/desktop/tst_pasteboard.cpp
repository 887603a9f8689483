#include "TargetApp.h"

#include "capture/CommandKeystrokes.h"
#include "capture/PasteboardCopySession.h"
#include "capture/PasteboardTextCandidate.h"
#include "capture/PasteboardTypes.h"
#include "capture/TransientPasteboardWrite.h"
#include "core/Clock.h"
#include "core/Sleeper.h"
#include "platform/KeyboardLayout.h"
#include "platform/KeystrokePoster.h"
#include "platform/Pasteboard.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>

#include <iostream>
#include <memory>

using namespace qorvel;
using namespace qorvel::test;

namespace {

using Formats = QMap<QString, QByteArray>;

// Meta-targets every X owner lists; they are not content.
bool isXMetaTarget(const QString &f)
{
    return f == QLatin1String("TARGETS") || f == QLatin1String("MULTIPLE") || f == QLatin1String("TIMESTAMP")
        || f == QLatin1String("SAVE_TARGETS");
}

QByteArray encode(const Formats &formats)
{
    QJsonObject o;
    for (auto it = formats.cbegin(); it != formats.cend(); ++it)
        o.insert(it.key(), QString::fromLatin1(it.value().toBase64()));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

Formats decode(const QByteArray &json)
{
    Formats formats;
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    for (auto it = o.begin(); it != o.end(); ++it)
        formats.insert(it.key(), QByteArray::fromBase64(it.value().toString().toLatin1()));
    return formats;
}

// Helper modes of this executable, so another X client owns or reads the clipboard.
int helperMain(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QByteArray mode = argv[1];
    if (mode == "--own" && argc > 2) {
        QFile spec(QString::fromLocal8Bit(argv[2]));
        if (!spec.open(QIODevice::ReadOnly))
            return 2;
        auto *mime = new QMimeData;
        const Formats formats = decode(spec.readAll());
        for (auto it = formats.cbegin(); it != formats.cend(); ++it)
            mime->setData(it.key(), it.value());
        QApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
        std::cout << "ready" << std::endl;
        return app.exec();
    }
    if (mode == "--dump") {
        Formats formats;
        if (const QMimeData *mime = QApplication::clipboard()->mimeData(QClipboard::Clipboard))
            for (const QString &f : mime->formats())
                if (!isXMetaTarget(f))
                    formats.insert(f, mime->data(f));
        std::cout << encode(formats).constData() << std::endl;
        return 0;
    }
    return 2;
}

// Waits with the event loop running: this process may own the clipboard and must answer.
bool spin(const std::function<bool()> &done, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// What a third program reads from the clipboard right now.
std::optional<Formats> readByAnotherClient()
{
    QProcess dump;
    dump.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    dump.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--dump")});
    if (!dump.waitForStarted() || !spin([&] { return dump.state() == QProcess::NotRunning; }, 15000))
        return std::nullopt;
    if (dump.exitCode() != 0)
        return std::nullopt;
    return decode(dump.readAllStandardOutput().trimmed());
}

// Another program that owns the clipboard with `formats` until it is dropped.
class ClipboardOwner {
public:
    bool start(const Formats &formats)
    {
        if (!m_spec.open())
            return false;
        m_spec.write(encode(formats));
        m_spec.flush();
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--own"), m_spec.fileName()});
        return m_process.waitForStarted()
            && spin([this] { return m_process.canReadLine() || m_process.waitForReadyRead(10); });
    }
    ~ClipboardOwner()
    {
        m_process.kill();
        m_process.waitForFinished(2000);
    }

private:
    QTemporaryFile m_spec;
    QProcess m_process;
};

QByteArray pngBytes()
{
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(QColor(10, 200, 30, 128));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

Q_DECLARE_METATYPE(Formats)

class PasteboardDesktopTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void restoredClipboardIsByteIdentical_data()
    {
        QTest::addColumn<Formats>("formats");
        QTest::addColumn<bool>("files");
        QTest::newRow("text") << Formats{{"text/plain", QStringLiteral("héllo wörld\n").toUtf8()},
                                         {"text/html", QByteArrayLiteral("<p>h&eacute;llo</p>")}}
                              << false;
        QTest::newRow("image") << Formats{{"image/png", pngBytes()}} << false;
        QTest::newRow("file list") << Formats{{"text/uri-list", QByteArrayLiteral("file:///tmp/a%20b.txt\r\n")},
                                              {"x-special/gnome-copied-files", QByteArrayLiteral("copy\nfile:///tmp/a%20b.txt")},
                                              {"text/plain", QByteArrayLiteral("/tmp/a b.txt")}}
                                   << true;
    }
    void restoredClipboardIsByteIdentical()
    {
        QFETCH(Formats, formats);
        QFETCH(bool, files);
        Pasteboard &board = Pasteboard::system();
        ClipboardOwner owner;
        QVERIFY(owner.start(formats));
        const auto before = readByAnotherClient();
        QVERIFY(before);
        for (auto it = formats.cbegin(); it != formats.cend(); ++it)
            QCOMPARE(before->value(it.key()), it.value());
        QVERIFY(spin([&] { return board.types().contains(formats.firstKey()); }));
        QCOMPARE(PasteboardTextCandidate::isRejected(board.types()), files);

        PasteboardCopySession session(board);
        const qint64 reference = session.prepareForCopy();
        QCOMPARE(board.types(), QStringList{PasteboardTypes::transientMarker()});
        const auto sentinel = readByAnotherClient();
        QVERIFY(sentinel);
        QCOMPARE(sentinel->keys(), QStringList{PasteboardTypes::transientMarker()});
        QCOMPARE(board.changeCount(), reference); // our own write moved it once, in prepareForCopy

        session.restore();
        const auto after = readByAnotherClient();
        QVERIFY(after);
        QCOMPARE(*after, *before);
    }

    void pasteItemIsServedAndYieldsToAUserCopy()
    {
        Pasteboard &board = Pasteboard::system();
        ClipboardOwner user;
        QVERIFY(user.start({{"text/plain", QByteArrayLiteral("the user's clipboard")}}));
        QVERIFY(spin([&] { return board.string() == QStringLiteral("the user's clipboard"); }));
        const auto original = readByAnotherClient();
        QVERIFY(original);

        PasteboardCopySession verification(board);
        const auto write = TransientPasteboardWrite::install(QStringLiteral("corrected ✓"), QStringLiteral("m-42"),
                                                             PasteboardTypes::transientMarker(), board);
        QSignalSpy served(&board, &Pasteboard::dataRequested);
        const auto seen = readByAnotherClient();
        QVERIFY(seen);
        QCOMPARE(QString::fromUtf8(seen->value("text/plain")), QStringLiteral("corrected ✓"));
        QCOMPARE(seen->value(PasteboardTypes::transientMarker()), QByteArrayLiteral("m-42"));
        QCOMPARE(seen->value("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
        QVERIFY(seen->contains("org.nspasteboard.TransientType"));
        QVERIFY(spin([&] { return !served.isEmpty(); }));
        QCOMPARE(board.changeCount(), write.changeCount); // serving is no change of owner

        QVERIFY(write.restoreIfStillOwned(verification.snapshot(), board));
        QCOMPARE(readByAnotherClient(), original);

        // The user copies during the restore delay: their content stays.
        const auto second = TransientPasteboardWrite::install(QStringLiteral("again"), QStringLiteral("m-43"),
                                                              PasteboardTypes::transientMarker(), board);
        const qint64 ours = board.changeCount();
        ClipboardOwner newer;
        QVERIFY(newer.start({{"text/plain", QByteArrayLiteral("copied meanwhile")}}));
        QVERIFY(spin([&] { return board.changeCount() != ours; }));
        QVERIFY(!second.restoreIfStillOwned(verification.snapshot(), board));
        QCOMPARE(readByAnotherClient()->value("text/plain"), QByteArrayLiteral("copied meanwhile"));
    }

    // A field with nothing selected ignores Copy: after the wait, the user's clipboard is back.
    void unansweredCopyLeavesTheClipboardAsItWas()
    {
        Pasteboard &board = Pasteboard::system();
        ClipboardOwner user;
        QVERIFY(user.start({{"text/plain", QByteArrayLiteral("keep me")}, {"image/png", pngBytes()}}));
        const auto before = readByAnotherClient();
        QVERIFY(before);

        TargetApp target;
        QVERIFY(target.start());
        QVERIFY(target.setText(QStringLiteral("line"), QString()));
        QVERIFY(target.command("focus line"));
        QVERIFY(target.waitForFocus(QStringLiteral("line")));

        CommandKeystrokes keys(KeyboardLayout::system(), KeystrokePoster::system(), TimerSleeper::shared(),
                               SystemUptimeClock::shared(), [] { return PhysicalKeyboardLayout::automatic; });
        PasteboardCopySession session(board);
        const qint64 reference = session.prepareForCopy();
        QVERIFY(QCoro::waitFor(keys.sendCommandShortcut(EditingCommandShortcut::copy)));
        QVERIFY(!spin([&] { return board.changeCount() != reference; }, 500));
        session.noteUnansweredCopy();
        session.restore();
        QCOMPARE(readByAnotherClient(), before);
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && (QByteArray(argv[1]) == "--own" || QByteArray(argv[1]) == "--dump"))
        return helperMain(argc, argv);
    QApplication app(argc, argv);
    PasteboardDesktopTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pasteboard.moc"
