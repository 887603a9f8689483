#include "ClipboardProbe.h"
#include "ForeignClipboard.h"
#include "TargetApp.h"

#include "capture/CommandKeystrokes.h"
#include "capture/PasteboardCopySession.h"
#include "capture/PasteboardSnapshot.h"
#include "capture/PasteboardTextCandidate.h"
#include "capture/PasteboardTypes.h"
#include "capture/TransientPasteboardWrite.h"
#include "core/Clock.h"
#include "core/Sleeper.h"
#include "platform/KeyboardLayout.h"
#include "platform/KeystrokePoster.h"
#include "platform/Pasteboard.h"
#include "platform/linux/X11ClipboardSelection.h"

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
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <iostream>
#include <memory>

using namespace qorvel;
using namespace qorvel::test;

namespace {

using Formats = ClipboardFormats;

// The reads, waited for as a caller of them would.
QStringList typesOf(Pasteboard &board) { return QCoro::waitFor(board.readTypes()); }
std::optional<QString> textOf(Pasteboard &board) { return QCoro::waitFor(board.readString()); }
PasteboardReading valuesOf(Pasteboard &board, const QStringList &types) { return QCoro::waitFor(board.readValues(types)); }
PasteboardSnapshot snapshotOf(Pasteboard &board) { return QCoro::waitFor(PasteboardSnapshot::capture(board)); }
TransientPasteboardWrite::Holder holderOf(const TransientPasteboardWrite &write, Pasteboard &board)
{
    return QCoro::waitFor(write.holder(board));
}



// Another program that owns the clipboard with `formats` until it is dropped.
class ClipboardOwner {
public:
    bool start(const Formats &formats)
    {
        if (!m_contents.open())
            return false;
        m_contents.write(encodeFormats(formats));
        m_contents.flush();
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--own"), m_contents.fileName()});
        return m_process.waitForStarted()
            && spinUntil([this] { return m_process.canReadLine() || m_process.waitForReadyRead(10); });
    }
    ~ClipboardOwner()
    {
        m_process.kill();
        m_process.waitForFinished(2000);
    }

private:
    QTemporaryFile m_contents;
    QProcess m_process;
};

// Runs a program while this process keeps serving the clipboard it may own; its standard output.
std::optional<QByteArray> runServing(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForStarted())
        return std::nullopt;
    process.write(input);
    process.closeWriteChannel();
    if (!spinUntil([&] { return process.state() == QProcess::NotRunning; }, 10000) || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

// The clipboard's TARGETS and the bytes of each data target, as xclip (another client) reads them.
std::optional<QList<std::pair<QByteArray, QByteArray>>> rawClipboard()
{
    const auto targets = runServing(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                                              QStringLiteral("-o"), QStringLiteral("-t"),
                                                              QStringLiteral("TARGETS")});
    if (!targets)
        return std::nullopt;
    QList<std::pair<QByteArray, QByteArray>> result;
    for (const QByteArray &name : targets->trimmed().split('\n')) {
        QByteArray bytes;
        if (!isXMetaTarget(QString::fromLatin1(name))) {
            const auto data = runServing(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                                                   QStringLiteral("-o"), QStringLiteral("-t"),
                                                                   QString::fromLatin1(name)});
            if (!data)
                return std::nullopt;
            bytes = *data;
        }
        result.append({name, bytes});
    }
    return result;
}

// Another program whose window has the keyboard focus, reading the clipboard as an application that
// pastes does: target by target into a property of its window.
class FocusedReader {
public:
    FocusedReader()
    {
        m_c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_c))
            return;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        m_window = xcb_generate_id(m_c);
        const uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, root, 0, 0, 20, 20, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, mask);
        xcb_map_window(m_c, m_window);
        xcb_flush(m_c);
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 5000) {
            auto *attributes =
                xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, m_window), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
            if (viewable)
                break;
            QThread::msleep(5);
        }
        xcb_set_input_focus(m_c, XCB_INPUT_FOCUS_POINTER_ROOT, m_window, XCB_CURRENT_TIME);
        free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
        m_ready = true;
    }
    ~FocusedReader() { xcb_disconnect(m_c); }
    bool isReady() const { return m_ready; }

    std::optional<QByteArray> read(const char *target)
    {
        const xcb_atom_t property = atom("FOCUSED_READ");
        xcb_convert_selection(m_c, m_window, atom("CLIPBOARD"), atom(target), property, XCB_CURRENT_TIME);
        xcb_flush(m_c);
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 5000) {
            xcb_generic_event_t *event = xcb_poll_for_event(m_c);
            if (!event) {
                QThread::msleep(2);
                continue;
            }
            const bool notify = (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
            const bool refused = notify && reinterpret_cast<xcb_selection_notify_event_t *>(event)->property == XCB_ATOM_NONE;
            free(event);
            if (!notify)
                continue;
            if (refused)
                return std::nullopt;
            auto *reply = xcb_get_property_reply(
                m_c, xcb_get_property(m_c, 1, m_window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x1fffffff), nullptr);
            if (!reply)
                return std::nullopt;
            const QByteArray bytes(static_cast<const char *>(xcb_get_property_value(reply)),
                                   xcb_get_property_value_length(reply));
            free(reply);
            return bytes;
        }
        return std::nullopt;
    }

private:
    xcb_atom_t atom(const char *name)
    {
        auto *reply = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(qstrlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return value;
    }

    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    bool m_ready = false;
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
Q_DECLARE_METATYPE(std::optional<QString>)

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
        // Larger than one request of the owner: it hands the text over in pieces.
        QTest::newRow("large text") << Formats{{"text/plain", QByteArray(700 * 1024, 'x') + "end"}} << false;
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
        const auto before = readClipboardByAnotherClient();
        QVERIFY(before);
        for (auto it = formats.cbegin(); it != formats.cend(); ++it)
            QCOMPARE(before->value(it.key()), it.value());
        QVERIFY(spinUntil([&] { return typesOf(board).contains(formats.firstKey()); }));
        QCOMPARE(PasteboardTextCandidate::isRejected(typesOf(board)), files);

        PasteboardCopySession session(board, snapshotOf(board));
        const qint64 reference = session.prepareForCopy();
        QCOMPARE(typesOf(board), QStringList{PasteboardTypes::transientMarker()});
        const auto sentinel = readClipboardByAnotherClient();
        QVERIFY(sentinel);
        QCOMPARE(sentinel->keys(), QStringList{PasteboardTypes::transientMarker()});
        QCOMPARE(board.changeCount(), reference); // our own write moved it once, in prepareForCopy

        session.restore();
        const auto after = readClipboardByAnotherClient();
        QVERIFY(after);
        QCOMPARE(*after, *before);
    }

    // A program that offers only UTF8_STRING gets exactly that back: no Latin-1 STRING ("✓" would
    // become "?"), no other names for the text, the same bytes.
    void restoredClipboardOffersTheSameTargets()
    {
        Pasteboard &board = Pasteboard::system();
        const QByteArray text = QStringLiteral("✓ done").toUtf8();
        QVERIFY(runServing(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                                     QStringLiteral("-t"), QStringLiteral("UTF8_STRING"),
                                                     QStringLiteral("-i")},
                           text));
        const auto before = rawClipboard();
        QVERIFY(before);
        QVERIFY(before->contains(std::pair<QByteArray, QByteArray>{"UTF8_STRING", text}));
        QVERIFY(spinUntil([&] { return typesOf(board) == QStringList{QStringLiteral("UTF8_STRING")}; }));

        PasteboardCopySession session(board, snapshotOf(board));
        const qint64 reference = session.prepareForCopy();
        QCOMPARE(typesOf(board), QStringList{PasteboardTypes::transientMarker()});
        session.restore();
        QVERIFY(board.changeCount() != reference);
        QCOMPARE(rawClipboard(), before);
        QCOMPARE(typesOf(board), QStringList{QStringLiteral("UTF8_STRING")});
        QCOMPARE(textOf(board), std::optional<QString>(QStringLiteral("✓ done")));
        const qint64 restored = board.changeCount();
        spinUntil([] { return false; }, 200); // our own offer is not counted twice
        QCOMPARE(board.changeCount(), restored);
    }

    // Another program's text is decoded by the target it is offered under, read alone or together
    // with the item's types.
    void foreignTextFollowsItsTarget_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("UTF8_STRING") << "UTF8_STRING" << QStringLiteral("✓ naïve").toUtf8()
                                     << std::optional<QString>(QStringLiteral("✓ naïve"));
        QTest::newRow("C string terminator") << "UTF8_STRING" << QByteArray("done\0", 5)
                                             << std::optional<QString>(QStringLiteral("done"));
        QTest::newRow("Latin-1 STRING") << "STRING" << QByteArray("caf\xe9") << std::optional<QString>(QStringLiteral("café"));
        QTest::newRow("no text") << "text/html" << QByteArray("<p>x</p>") << std::optional<QString>();
    }
    void foreignTextFollowsItsTarget()
    {
        QFETCH(QString, target);
        QFETCH(QByteArray, bytes);
        QFETCH(std::optional<QString>, expected);
        Pasteboard &board = Pasteboard::system();
        // Something of another type first: the wait below then sees xclip's item, not an earlier one.
        board.write({{QStringLiteral("application/x-qorvel-test"), QByteArrayLiteral("before")}});
        QVERIFY(runServing(QStringLiteral("xclip"),
                           {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), target,
                            QStringLiteral("-i")},
                           bytes));
        QVERIFY(spinUntil([&] { return typesOf(board) == QStringList{target}; }));
        QCOMPARE(textOf(board), expected);
        // Read as a copy's answer is: both at once.
        const Pasteboard::TypesAndText item = QCoro::waitFor(board.readTypesAndText());
        QCOMPARE(item.types, QStringList{target});
        QCOMPARE(item.text, expected);
    }

    // Several types asked for at once: one the owner lists but refuses is left out, the others come
    // in the order asked.
    void severalTypesAtOnceLeaveOutARefusedOne()
    {
        Pasteboard &board = Pasteboard::system();
        X11ClipboardSelection other(QByteArrayLiteral("CLIPBOARD"));
        QVERIFY(other.offer({"TARGETS", "UTF8_STRING", "text/html", "text/plain"},
                            {{"UTF8_STRING", "UTF8_STRING", 8, "one"}, {"text/plain", "text/plain", 8, "two"}}));
        const QStringList listed{QStringLiteral("UTF8_STRING"), QStringLiteral("text/html"), QStringLiteral("text/plain")};
        QVERIFY(spinUntil([&] { return typesOf(board) == listed; }));
        const PasteboardValues expected{{QStringLiteral("UTF8_STRING"), QByteArrayLiteral("one")},
                                        {QStringLiteral("text/plain"), QByteArrayLiteral("two")}};
        const PasteboardReading reading = valuesOf(board, listed);
        QCOMPARE(reading.values, expected);
        QVERIFY(reading.unanswered.isEmpty()); // refused, not lost
        // Put back, the refused type is not listed: nobody could be served it.
        board.writeExactly(expected);
        const QList<std::pair<QByteArray, QByteArray>> offered{
            {"TARGETS", {}}, {"UTF8_STRING", "one"}, {"text/plain", "two"}};
        QCOMPARE(rawClipboard(), std::optional(offered));
    }

    // One type read on its own (the copy's rich form): its bytes, or nothing where the owner refuses it.
    void oneTypeIsReadOnItsOwn()
    {
        Pasteboard &board = Pasteboard::system();
        X11ClipboardSelection other(QByteArrayLiteral("CLIPBOARD"));
        QVERIFY(other.offer({"TARGETS", "UTF8_STRING", "text/html", "text/plain"},
                            {{"UTF8_STRING", "UTF8_STRING", 8, "one"}, {"text/plain", "text/plain", 8, "two"}}));
        QVERIFY(spinUntil([&] { return typesOf(board).contains(QStringLiteral("text/plain")); }));
        QCOMPARE(QCoro::waitFor(board.readData(QStringLiteral("text/plain"))), std::optional(QByteArrayLiteral("two")));
        QCOMPARE(QCoro::waitFor(board.readData(QStringLiteral("text/html"))), std::optional<QByteArray>());
    }

    // GTK 3 hands over one large type at a time: asked for the three names of a 24 MB image at once,
    // it finishes one and leaves the others silent. Each is asked for again on its own, and every
    // type comes back whole.
    void largeTypesFromAnOwnerThatFinishesOneAtATime()
    {
        Pasteboard &board = Pasteboard::system();
        QTemporaryDir folder;
        ForeignClipboardOwner owner;
        QVERIFY(owner.startLargeImage(folder.path(), true));
        const QStringList bitmaps{QStringLiteral("image/bmp"), QStringLiteral("image/x-bmp"),
                                  QStringLiteral("image/x-MS-bmp")};
        QVERIFY(spinUntil([&] { return typesOf(board).contains(bitmaps.last()); }));
        const PasteboardReading reading = valuesOf(board, typesOf(board));
        const PasteboardValues &values = reading.values;
        QCOMPARE(reading.unanswered, QStringList());
        QByteArray image;
        for (const auto &[type, bytes] : values)
            if (bitmaps.contains(type)) {
                QCOMPARE(bytes.size(), 24883254);
                if (image.isEmpty())
                    image = bytes;
                QVERIFY(bytes == image);
            }
        QCOMPARE(values.size(), typesOf(board).size());

        // And offered again, every one of them served whole.
        board.writeExactly(values);
        X11ClipboardSelection reader(QByteArrayLiteral("CLIPBOARD"));
        const auto answers = reader.readAll({"image/bmp", "image/x-bmp", "image/x-MS-bmp"}).result().answers;
        for (const auto &answer : answers) {
            QVERIFY(answer);
            QVERIFY(answer->data == image);
        }
    }

    // An owner whose program ends, or stops, while it converts its image is not waited for: at once
    // when it is gone, after ten seconds of silence when it is stopped; nor is any type asked of it
    // again. Every type it listed is told lost.
    void ownerThatEndsOrStopsIsNotWaitedFor_data()
    {
        QTest::addColumn<QString>("signal");
        QTest::addColumn<int>("withinMs");
        QTest::newRow("ended") << QStringLiteral("KILL") << 5000;
        QTest::newRow("stopped") << QStringLiteral("STOP") << 30000;
    }
    void ownerThatEndsOrStopsIsNotWaitedFor()
    {
        QFETCH(QString, signal);
        QFETCH(int, withinMs);
        Pasteboard &board = Pasteboard::system();
        QTemporaryDir folder;
        ForeignClipboardOwner owner;
        QVERIFY(owner.startSlowLargeImage(folder.path()));
        QStringList types;
        QVERIFY(spinUntil([&] { return (types = typesOf(board)).size() == 4; }));
        // A second into the reading, while the owner converts the first image type.
        QVERIFY(QProcess::startDetached(
            QStringLiteral("sh"),
            {QStringLiteral("-c"), QStringLiteral("sleep 1; kill -%1 %2").arg(signal).arg(owner.processId())}));
        QElapsedTimer took;
        took.start();
        const PasteboardReading reading = valuesOf(board, types);
        const PasteboardValues &values = reading.values;
        const QStringList &unanswered = reading.unanswered;
        QVERIFY2(took.elapsed() < withinMs, qPrintable(QStringLiteral("%1 ms").arg(took.elapsed())));
        QVERIFY(values.isEmpty());
        QCOMPARE(unanswered, types);
    }

    // A paste the focused program has not fetched when the user's clipboard comes back: that program
    // alone is still answered with our item, any other with the user's content, until it ends.
    void latePasteIsServedToTheFocusedProgramOnly()
    {
        Pasteboard &board = Pasteboard::system();
        ForeignClipboardOwner user;
        QVERIFY(user.startXclip("the user's clipboard"));
        QVERIFY(spinUntil([&] { return textOf(board) == QStringLiteral("the user's clipboard"); }));
        PasteboardCopySession verification(board, snapshotOf(board));
        const auto write = TransientPasteboardWrite::install(QStringLiteral("corrected ✓"), QStringLiteral("m-44"),
                                                             PasteboardTypes::transientMarker(), board);
        const PasteboardValues item = write.values;
        FocusedReader reader;
        QVERIFY(reader.isReady());
        const std::optional<quint32> application = board.focusedApplication();
        QVERIFY(application);

        QCOMPARE(holderOf(write, board), TransientPasteboardWrite::Holder::ourItem);
        verification.snapshot().restore(board);
        QVERIFY(board.serveToApplication(*application, item));
        QSignalSpy served(&board, &Pasteboard::dataRequested);
        QCOMPARE(reader.read("UTF8_STRING"), std::optional(QStringLiteral("corrected ✓").toUtf8()));
        QCOMPARE(xclipOut("UTF8_STRING"), std::optional(QByteArrayLiteral("the user's clipboard")));
        QVERIFY(spinUntil([&] {
            return std::any_of(served.cbegin(), served.cend(), [](const QList<QVariant> &request) {
                return request.at(0).toString() == QLatin1String("text/plain;charset=utf-8") && request.at(1).toBool();
            });
        }));

        board.endServingApplication();
        QCOMPARE(reader.read("UTF8_STRING"), std::optional(QByteArrayLiteral("the user's clipboard")));
        // Our next write ends it too.
        QVERIFY(board.serveToApplication(*application, item));
        verification.snapshot().restore(board);
        QCOMPARE(reader.read("UTF8_STRING"), std::optional(QByteArrayLiteral("the user's clipboard")));
    }

    // The program served a late paste keeps it through keys that paste nothing, and loses it at what
    // pastes there (the user's paste key, a pointer button on its window), before the request that
    // makes; the user's copy keys there are told as what copies there.
    void servingEndsAtWhatPastesThere()
    {
        Pasteboard &board = Pasteboard::system();
        ForeignClipboardOwner user;
        QVERIFY(user.startXclip("the user's clipboard"));
        QVERIFY(spinUntil([&] { return textOf(board) == QStringLiteral("the user's clipboard"); }));
        PasteboardCopySession verification(board, snapshotOf(board));
        const auto write = TransientPasteboardWrite::install(QStringLiteral("corrected ✓"), QStringLiteral("m-45"),
                                                             PasteboardTypes::transientMarker(), board);
        FocusedReader reader;
        QVERIFY(reader.isReady());
        const std::optional<quint32> application = board.focusedApplication();
        QVERIFY(application);
        verification.snapshot().restore(board);
        const auto serve = [&] { return board.serveToApplication(*application, write.values); };
        QVERIFY(serve());
        const quint64 mark = board.userActionMark();

        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("shift"), QStringLiteral("a")}));
        QCOMPARE(reader.read("UTF8_STRING"), std::optional(QStringLiteral("corrected ✓").toUtf8()));
        QVERIFY(!board.userActedSince(mark, *application, Pasteboard::UserAction::copy));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+c")}));
        QVERIFY(board.userActedSince(mark, *application, Pasteboard::UserAction::copy));
        QVERIFY(!board.userActedSince(mark, 0, Pasteboard::UserAction::copy));
        QVERIFY(board.isServingApplication());

        for (const QStringList &paste : {QStringList{QStringLiteral("key"), QStringLiteral("ctrl+v")},
                                         QStringList{QStringLiteral("mousemove"), QStringLiteral("10"),
                                                     QStringLiteral("10"), QStringLiteral("click"), QStringLiteral("3")}}) {
            QVERIFY(board.isServingApplication() || serve());
            QVERIFY(xdotool(paste));
            // Asked for right after: the user's paste there is already seen.
            QCOMPARE(reader.read("UTF8_STRING"), std::optional(QByteArrayLiteral("the user's clipboard")));
            QVERIFY(!board.isServingApplication());
        }
    }

    // The answer to our copy is asked for as soon as its owner takes the clipboard. Should another
    // program take it before the reading, that program's item is read, never the first one's answers.
    void copyAnswerIsReadAheadUnlessTakenAgain()
    {
        Pasteboard &board = Pasteboard::system();
        for (const bool takenAgain : {false, true}) {
            board.write({{QStringLiteral("application/x-qorvel-test"), QByteArrayLiteral("sentinel")}});
            board.awaitCopy();
            const qint64 before = board.changeCount();
            X11ClipboardSelection first(QByteArrayLiteral("CLIPBOARD"));
            QVERIFY(first.offer({"TARGETS", "UTF8_STRING"}, {{"UTF8_STRING", "UTF8_STRING", 8, "first"}}));
            QVERIFY(spinUntil([&] { return board.changeCount() > before; }));
            std::unique_ptr<X11ClipboardSelection> second;
            if (takenAgain) {
                // Taken before the change is even seen: the reading itself must notice.
                second = std::make_unique<X11ClipboardSelection>(QByteArrayLiteral("CLIPBOARD"));
                QVERIFY(second->offer({"TARGETS", "text/plain", "UTF8_STRING"},
                                      {{"text/plain", "text/plain", 8, "p"}, {"UTF8_STRING", "UTF8_STRING", 8, "second"}}));
            }
            const Pasteboard::TypesAndText item = QCoro::waitFor(board.readTypesAndText());
            QCOMPARE(item.text, std::optional<QString>(takenAgain ? QStringLiteral("second") : QStringLiteral("first")));
            QCOMPARE(item.types, takenAgain ? (QStringList{QStringLiteral("text/plain"), QStringLiteral("UTF8_STRING")})
                                            : QStringList{QStringLiteral("UTF8_STRING")});
            QCOMPARE(QCoro::waitFor(board.readStringAlone()), item.text);
        }
    }

    // An item too large for one request is handed over in pieces, each asked for by deleting the
    // property. A reader that stops half-way holds up no other reader, and an item taken while a
    // transfer runs does not cut it short.
    void largeItemGoesInPiecesPastAStalledReader()
    {
        QByteArray large(20 * 1024 * 1024 + 3, Qt::Uninitialized);
        for (qsizetype i = 0; i < large.size(); ++i)
            large[i] = char((i * 13 + i / 4093) % 253);
        X11ClipboardSelection owner(QByteArrayLiteral("CLIPBOARD"));
        QVERIFY(owner.offer({"TARGETS", "image/bmp", "UTF8_STRING"},
                            {{"image/bmp", "image/bmp", 8, large}, {"UTF8_STRING", "UTF8_STRING", 8, "small"}}));

        // The stalled reader: one piece read, then no more deletions.
        xcb_connection_t *c = xcb_connect(nullptr, nullptr);
        QVERIFY(!xcb_connection_has_error(c));
        const auto atom = [c](const char *name) {
            auto *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr);
            const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
            free(reply);
            return value;
        };
        const xcb_window_t window = xcb_generate_id(c);
        const uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, 0, 0,
                          1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, mask);
        const xcb_atom_t property = atom("STALLED"), incr = atom("INCR");
        xcb_convert_selection(c, window, atom("CLIPBOARD"), atom("image/bmp"), property, XCB_CURRENT_TIME);
        xcb_flush(c);
        const auto waitFor = [c](uint8_t type) {
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < 10000) {
                if (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
                    const bool found = (event->response_type & 0x7f) == type
                        && (type != XCB_PROPERTY_NOTIFY
                            || reinterpret_cast<xcb_property_notify_event_t *>(event)->state == XCB_PROPERTY_NEW_VALUE);
                    free(event);
                    if (found)
                        return true;
                } else {
                    QThread::msleep(2);
                }
            }
            return false;
        };
        QVERIFY(waitFor(XCB_SELECTION_NOTIFY));
        const auto take = [&] {
            return xcb_get_property_reply(
                c, xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x1fffffff), nullptr);
        };
        auto *start = take();
        QVERIFY(start);
        QCOMPARE(start->type, incr);
        free(start);
        QVERIFY(waitFor(XCB_PROPERTY_NOTIFY));
        auto *piece = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x1fffffff), nullptr);
        QVERIFY(piece);
        const QByteArray first(static_cast<const char *>(xcb_get_property_value(piece)), xcb_get_property_value_length(piece));
        free(piece);
        QVERIFY(!first.isEmpty() && first.size() < large.size());
        QCOMPARE(first, large.left(first.size()));

        // Other readers meanwhile, the whole item and the text.
        const auto whole = runServing(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                                                QStringLiteral("-o"), QStringLiteral("-t"),
                                                                QStringLiteral("image/bmp")});
        QVERIFY(whole);
        QCOMPARE(whole->size(), large.size());
        QVERIFY(*whole == large);
        QCOMPARE(runServing(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                                      QStringLiteral("-o"), QStringLiteral("-t"),
                                                      QStringLiteral("UTF8_STRING")}),
                 std::optional<QByteArray>(QByteArrayLiteral("small")));

        // Another program takes the clipboard; the stalled reader resumes and still gets every piece.
        QVERIFY(runServing(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                                     QStringLiteral("-i")},
                           "newer"));
        QByteArray resumed = first;
        while (true) {
            xcb_delete_property(c, window, property);
            xcb_flush(c);
            QVERIFY2(waitFor(XCB_PROPERTY_NOTIFY), qPrintable(QStringLiteral("stopped after %1 bytes").arg(resumed.size())));
            auto *next = xcb_get_property_reply(
                c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x1fffffff), nullptr);
            QVERIFY(next);
            const int length = xcb_get_property_value_length(next);
            resumed.append(static_cast<const char *>(xcb_get_property_value(next)), length);
            free(next);
            if (length == 0)
                break;
        }
        QVERIFY(resumed == large);
        xcb_disconnect(c);
    }

    void pasteItemIsServedAndYieldsToAUserCopy()
    {
        Pasteboard &board = Pasteboard::system();
        ClipboardOwner user;
        QVERIFY(user.start({{"text/plain", QByteArrayLiteral("the user's clipboard")}}));
        QVERIFY(spinUntil([&] { return textOf(board) == QStringLiteral("the user's clipboard"); }));
        const auto original = readClipboardByAnotherClient();
        QVERIFY(original);

        PasteboardCopySession verification(board, snapshotOf(board));
        const auto write = TransientPasteboardWrite::install(QStringLiteral("corrected ✓"), QStringLiteral("m-42"),
                                                             PasteboardTypes::transientMarker(), board);
        QSignalSpy served(&board, &Pasteboard::dataRequested);
        const auto seen = readClipboardByAnotherClient();
        QVERIFY(seen);
        QCOMPARE(QString::fromUtf8(seen->value("text/plain")), QStringLiteral("corrected ✓"));
        QCOMPARE(seen->value(PasteboardTypes::transientMarker()), QByteArrayLiteral("m-42"));
        QCOMPARE(seen->value("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
        QVERIFY(seen->contains("org.nspasteboard.TransientType"));
        QVERIFY(spinUntil([&] { return !served.isEmpty(); }));
        // A reader without the keyboard focus (a clipboard manager) is not an application pasting.
        QCOMPARE(served.first().at(1).toBool(), false);
        QCOMPARE(board.changeCount(), write.changeCount); // serving is no change of owner

        QCOMPARE(holderOf(write, board), TransientPasteboardWrite::Holder::ourItem);
        verification.snapshot().restore(board);
        QCOMPARE(readClipboardByAnotherClient(), original);

        // The user copies during the restore delay: their content stays.
        const auto second = TransientPasteboardWrite::install(QStringLiteral("again"), QStringLiteral("m-43"),
                                                              PasteboardTypes::transientMarker(), board);
        const qint64 ours = board.changeCount();
        ClipboardOwner newer;
        QVERIFY(newer.start({{"text/plain", QByteArrayLiteral("copied meanwhile")}}));
        QVERIFY(spinUntil([&] { return board.changeCount() != ours; }));
        QCOMPARE(holderOf(second, board), TransientPasteboardWrite::Holder::someoneElse);
        QCOMPARE(readClipboardByAnotherClient()->value("text/plain"), QByteArrayLiteral("copied meanwhile"));
    }

    // A terminal pastes the primary selection on Shift+Insert. Taken right after another program
    // selected text there (before this process saw any newer event), our offer must still win, and
    // the terminal's selection must read back through the same connection.
    void primarySelectionIsTakenRightAfterAnotherProgram()
    {
        Pasteboard &primary = Pasteboard::primarySelection();
        xcb_connection_t *probe = xcb_connect(nullptr, nullptr);
        QVERIFY(!xcb_connection_has_error(probe));
        const auto primaryOwner = [probe] {
            auto *reply = xcb_get_selection_owner_reply(probe, xcb_get_selection_owner(probe, XCB_ATOM_PRIMARY), nullptr);
            const xcb_window_t owner = reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
            free(reply);
            return owner;
        };
        for (const QByteArray &theirs : {QByteArrayLiteral("their selection"), QByteArrayLiteral("selected again")}) {
            const xcb_window_t before = primaryOwner();
            // No event loop runs from here to the write: Qt's idea of the time stays where it was.
            QProcess xclip;
            xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("primary"),
                                                  QStringLiteral("-i")});
            QVERIFY(xclip.waitForStarted());
            xclip.write(theirs);
            xclip.closeWriteChannel();
            QVERIFY(xclip.waitForFinished());
            QElapsedTimer waited;
            waited.start();
            while (primaryOwner() == before && waited.elapsed() < 10000)
                QThread::msleep(5);
            QVERIFY(primaryOwner() != before);
            primary.write({{QStringLiteral("text/plain;charset=utf-8"), QByteArrayLiteral("ours")}});
            QCOMPARE(runServing(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("primary"),
                                                          QStringLiteral("-o")}),
                     std::optional<QByteArray>(QByteArrayLiteral("ours")));
        }
        xcb_disconnect(probe);
    }

    // A field with nothing selected ignores Copy: after the wait, the user's clipboard is back.
    void unansweredCopyLeavesTheClipboardAsItWas()
    {
        Pasteboard &board = Pasteboard::system();
        ClipboardOwner user;
        QVERIFY(user.start({{"text/plain", QByteArrayLiteral("keep me")}, {"image/png", pngBytes()}}));
        const auto before = readClipboardByAnotherClient();
        QVERIFY(before);

        TargetApp target;
        QVERIFY(target.start());
        QVERIFY(target.setText(QStringLiteral("line"), QString()));
        QVERIFY(target.command("focus line"));
        QVERIFY(target.waitForFocus(QStringLiteral("line")));

        CommandKeystrokes keys(KeyboardLayout::system(), KeystrokePoster::system(), Sleeper::system(),
                               UptimeClock::system(), [] { return PhysicalKeyboardLayout::automatic; });
        PasteboardCopySession session(board, snapshotOf(board));
        const qint64 reference = session.prepareForCopy();
        QVERIFY(QCoro::waitFor(keys.sendCommandShortcut(EditingCommandShortcut::copy)));
        QVERIFY(!spinUntil([&] { return board.changeCount() != reference; }, 500));
        session.noteUnansweredCopy();
        session.restore();
        QCOMPARE(readClipboardByAnotherClient(), before);
    }
};

int main(int argc, char **argv)
{
    if (isClipboardHelperInvocation(argc, argv))
        return clipboardHelperMain(argc, argv);
    QApplication app(argc, argv);
    PasteboardDesktopTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pasteboard.moc"
