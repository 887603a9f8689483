#include "capture/CopyAnswerWait.h"
#include "capture/PasteRestoreDelay.h"
#include "capture/PasteRestoreScheduler.h"
#include "capture/PasteboardCopySession.h"
#include "capture/PasteboardTextCandidate.h"
#include "capture/PasteboardTypes.h"
#include "capture/TransientPasteboardWrite.h"
#include "model/TextCorrectionApplicationResult.h"

#include "FakePasteboard.h"
#include "VirtualTime.h"

#include <QCoroTask>
#include <QTest>

using namespace qorvel;
using qorvel::test::FakePasteboard;

Q_DECLARE_METATYPE(qorvel::FocusedTextSelectionState)

namespace {
const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");

PasteboardSnapshot snapshotOf(FakePasteboard &board) { return QCoro::waitFor(PasteboardSnapshot::capture(board)); }

TransientPasteboardWrite::Holder holderOf(const TransientPasteboardWrite &write, FakePasteboard &board)
{
    return QCoro::waitFor(write.holder(board));
}

PasteboardValues userContent()
{
    return {{QStringLiteral("text/plain"), QByteArrayLiteral("user text")},
            {QStringLiteral("text/html"), QByteArrayLiteral("<b>user text</b>")},
            {QStringLiteral("image/png"), png}};
}
} // namespace

class PasteboardTransactionsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void snapshotRestoresWhatCouldBeRead()
    {
        FakePasteboard board;
        const PasteboardSnapshot empty = snapshotOf(board);
        QVERIFY(empty.items.isEmpty());
        board.write(userContent());
        const int writes = board.writes;
        empty.restore(board); // an empty snapshot empties the clipboard and writes nothing
        QVERIFY(!board.item);
        QCOMPARE(board.writes, writes);

        // A type the owner refuses has no data to keep; one it never hands over is the clipboard not
        // kept whole.
        board.externalWrite(userContent());
        board.unreadable = {QStringLiteral("text/html")};
        const PasteboardSnapshot partial = snapshotOf(board);
        QVERIFY(partial.isWhole());
        board.externalWrite({{QStringLiteral("text/plain"), QByteArrayLiteral("other")}});
        partial.restore(board);
        PasteboardValues expected = userContent();
        expected.removeAt(1);
        QCOMPARE(board.item, std::optional<PasteboardValues>(expected));
        board.externalWrite(userContent());
        board.unanswered = {QStringLiteral("text/html")};
        const PasteboardSnapshot lost = snapshotOf(board);
        QCOMPARE(lost.items.first().values, expected);
        QCOMPARE(lost.lostTypes, QStringList{QStringLiteral("text/html")});
        QVERIFY(!lost.isWhole());

        board.unreadable = {QStringLiteral("text/plain"), QStringLiteral("text/html"), QStringLiteral("image/png")};
        const PasteboardSnapshot unreadable = snapshotOf(board);
        QCOMPARE(unreadable.items.size(), 1);
        QVERIFY(unreadable.items.first().values.isEmpty());
        unreadable.restore(board); // an item with nothing readable comes back as an empty item
        QCOMPARE(board.item, std::optional<PasteboardValues>(PasteboardValues{}));

        // An owner that never says which types it holds: nothing of it can be put back.
        board.externalWrite(userContent());
        board.typesUnanswered = true;
        const PasteboardSnapshot unlisted = snapshotOf(board);
        QVERIFY(unlisted.items.isEmpty());
        QVERIFY(!unlisted.isWhole());
        unlisted.restore(board);
        QVERIFY(!board.item);
    }

    // A clipboard manager takes the clipboard over while it is read (it copies each new item and offers
    // it itself): the old owner refuses what it no longer holds, so the reading is made again, of the
    // manager's item, and the user's clipboard comes back whole instead of as an empty item.
    void snapshotReadAgainWhenTheOwnerChangesMeanwhile()
    {
        FakePasteboard board;
        board.externalWrite(userContent());
        int reads = 0;
        board.ownerDelay = [&]() -> QCoro::Task<void> {
            ++reads;
            if (reads == 2) {
                board.externalWrite(userContent());
                for (const auto &[type, bytes] : userContent())
                    board.unreadable.insert(type);
            } else {
                board.unreadable.clear();
            }
            co_return;
        };
        const PasteboardSnapshot snapshot = snapshotOf(board);
        QCOMPARE(snapshot.items.size(), 1);
        QCOMPARE(snapshot.items.first().values, userContent());
        QVERIFY(snapshot.isWhole());
    }

    // What the toast says beside a correction when the user's clipboard could not be read whole: the
    // part the user knows was lost (its image, its text, all of it), and when some forms of it were,
    // which forms (by their own names where another form of the same name came back).
    void lostClipboardIsToldAsTheUserKnowsIt_data()
    {
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<QStringList>("lost");
        QTest::addColumn<std::optional<QString>>("notice");
        const auto told = [](const QString &what) {
            return std::optional(what
                                 + QStringLiteral(" could not be read from the app it came from and was not put back. "
                                                  "Copy it again before you paste it."));
        };
        const QStringList gtkImage{QStringLiteral("image/png"), QStringLiteral("image/bmp"), QStringLiteral("image/x-bmp")};
        const QString utf8 = QStringLiteral("UTF8_STRING"), plain = QStringLiteral("text/plain;charset=utf-8"),
                      html = QStringLiteral("text/html"), tiff = QStringLiteral("image/tiff");
        QTest::newRow("kept whole") << QStringList{utf8} + gtkImage << QStringList() << std::optional<QString>();
        QTest::newRow("every type of the image, the text kept") << QStringList{utf8} + gtkImage << gtkImage
                                                                 << told(QStringLiteral("The image on your clipboard"));
        QTest::newRow("two forms of the image") << QStringList{utf8} + gtkImage + QStringList{tiff}
                                                << QStringList{gtkImage.at(1), gtkImage.at(2), tiff}
                                                << told(QStringLiteral("The image on your clipboard as BMP and TIFF"));
        QTest::newRow("the image under one of its names") << QStringList{utf8} + gtkImage << QStringList{gtkImage.last()}
                                                          << told(QStringLiteral("The image on your clipboard as image/x-bmp"));
        QTest::newRow("every type of the text, the image kept")
            << QStringList{utf8, plain, gtkImage.first()} << QStringList{utf8, plain}
            << told(QStringLiteral("The text on your clipboard"));
        QTest::newRow("formatting alone") << QStringList{plain, html} << QStringList{html}
                                          << told(QStringLiteral("The text on your clipboard as HTML"));
        QTest::newRow("text and image, the formatting kept")
            << QStringList{plain, html, gtkImage.first()} << QStringList{plain, gtkImage.first()}
            << told(QStringLiteral("Your clipboard as plain text and PNG"));
        QTest::newRow("every type it listed") << QStringList{utf8} + gtkImage << QStringList{utf8} + gtkImage
                                              << told(QStringLiteral("Your clipboard"));
        QTest::newRow("an image alone") << QStringList{gtkImage.first()} << QStringList{gtkImage.first()}
                                        << told(QStringLiteral("Your clipboard"));
        QTest::newRow("not even its types") << QStringList{utf8} << QStringList{QStringLiteral("TARGETS")}
                                            << told(QStringLiteral("Your clipboard"));
    }
    void lostClipboardIsToldAsTheUserKnowsIt()
    {
        QFETCH(QStringList, types);
        QFETCH(QStringList, lost);
        QFETCH(std::optional<QString>, notice);
        FakePasteboard board;
        PasteboardValues item;
        for (const QString &type : std::as_const(types))
            item.append({type, type.toUtf8()});
        board.externalWrite(item);
        board.unanswered = QSet<QString>(lost.cbegin(), lost.cend());
        board.typesUnanswered = lost.contains(QStringLiteral("TARGETS"));
        const PasteboardSnapshot snapshot = snapshotOf(board);
        const TextCorrectionApplicationResult applied = TextCorrectionApplicationResults::applied(snapshot.loss());
        QVERIFY(TextCorrectionApplicationResults::isPasted(applied));
        QCOMPARE(TextCorrectionApplicationResults::successNotice(applied, snapshot.forms()), notice);
    }

    void copySessionPutsTheUserContentBack()
    {
        FakePasteboard board;
        board.externalWrite(userContent());
        PasteboardCopySession session(board, snapshotOf(board));
        session.restore(); // nothing replaced yet: nothing to do
        QCOMPARE(board.writes, 0);
        QCOMPARE(session.restoredChangeCount(), std::nullopt);

        // Our sentinel takes the clipboard over; it is never emptied before a Copy.
        const qint64 reference = session.prepareForCopy();
        QVERIFY(session.didClear());
        QCOMPARE(board.clears, 0);
        QCOMPARE(board.types(), QStringList{PasteboardTypes::transientMarker()});
        QCOMPARE(reference, board.changeCount());
        QVERIFY(!board.string());

        board.externalWrite({{QStringLiteral("text/plain"), QByteArrayLiteral("copied")}}); // the answer
        session.noteAnswer(0.05);
        session.noteAnswer(0.02);
        session.noteUnansweredCopy();
        QCOMPARE(session.slowestAnswer(), 0.05);
        QCOMPARE(session.unansweredCopies(), 1);

        session.restore();
        QCOMPARE(board.item, std::optional<PasteboardValues>(userContent()));
        QCOMPARE(session.restoredChangeCount(), std::optional<qint64>(board.changeCount()));
        QVERIFY(session.didClear());
        session.prepareForCopy();
        QCOMPARE(session.restoredChangeCount(), std::nullopt);
    }

    void pasteItemCarriesTextMarkerAndHints()
    {
        FakePasteboard board;
        const auto write = TransientPasteboardWrite::install(QStringLiteral("héllo"), QStringLiteral("m-1"),
                                                             PasteboardTypes::transientMarker(), board);
        QCOMPARE(write.changeCount, board.changeCount());
        QCOMPARE(write.marker, QStringLiteral("m-1"));
        QCOMPARE(board.string(), std::optional<QString>(QStringLiteral("héllo")));
        QCOMPARE(board.peek(QStringLiteral("text/plain")), std::optional<QByteArray>(QStringLiteral("héllo").toUtf8()));
        QCOMPARE(board.peek(PasteboardTypes::transientMarker()), std::optional<QByteArray>("m-1"));
        QCOMPARE(board.peek(QStringLiteral("org.nspasteboard.TransientType")), std::optional<QByteArray>(QByteArray()));
        QCOMPARE(board.peek(QStringLiteral("org.nspasteboard.AutoGeneratedType")), std::optional<QByteArray>(QByteArray()));
        QCOMPARE(board.peek(QStringLiteral("x-kde-passwordManagerHint")), std::optional<QByteArray>("secret"));
        QCOMPARE(board.writes, 1);
        QCOMPARE(board.clears, 0);
    }

    // Our item is ours to put the user's content back over only while the clipboard still holds it:
    // the same change count and the same marker.
    void ownsOnlyWhileOurItemIsThere_data()
    {
        QTest::addColumn<int>("meanwhile");
        QTest::addColumn<bool>("restored");
        QTest::newRow("untouched") << 0 << true;
        QTest::newRow("user copied") << 1 << false;
        QTest::newRow("same count, other marker") << 2 << false;
        QTest::newRow("same count, marker gone") << 3 << false;
    }
    void ownsOnlyWhileOurItemIsThere()
    {
        QFETCH(int, meanwhile);
        QFETCH(bool, restored);
        FakePasteboard board;
        board.externalWrite(userContent());
        const auto write = TransientPasteboardWrite::install(QStringLiteral("fixed"), QStringLiteral("m-1"),
                                                             PasteboardTypes::transientMarker(), board);
        const PasteboardValues users = {{QStringLiteral("text/plain"), QByteArrayLiteral("new copy")}};
        if (meanwhile == 1)
            board.externalWrite(users);
        if (meanwhile == 2)
            (*board.item)[2].second = QByteArrayLiteral("m-2");
        if (meanwhile == 3)
            board.item->removeAt(2);
        QCOMPARE(holderOf(write, board) == TransientPasteboardWrite::Holder::ourItem, restored);
        QCOMPARE(holderOf(write, board) == TransientPasteboardWrite::Holder::someoneElse, !restored);
    }

    void schedulerRunsEachRestoreExactlyOnce()
    {
        test::VirtualTime time(0);
        QList<QString> ran;
        PasteRestoreScheduler scheduler(time);
        const auto note = [&ran](const char *name) -> PasteRestoreScheduler::Restore {
            return [&ran, name]() -> QCoro::Task<void> {
                ran << QString::fromLatin1(name);
                co_return;
            };
        };
        scheduler.schedule(0.5, note("first"));
        QVERIFY(scheduler.isPending());
        time.advance(0.4);
        test::drainEvents();
        QVERIFY(ran.isEmpty());

        // A second plan runs the first at once and plans only itself.
        scheduler.schedule(0.2, note("second"));
        QCOMPARE(ran, QList<QString>{QStringLiteral("first")});
        time.advance(0.5);
        test::drainEvents();
        QCOMPARE(ran, (QList<QString>{QStringLiteral("first"), QStringLiteral("second")}));
        QVERIFY(!scheduler.isPending());

        // Flush runs it now; its timer then does nothing.
        scheduler.schedule(1.0, note("third"));
        QCoro::waitFor(scheduler.flush());
        QCoro::waitFor(scheduler.flush());
        time.advance(2);
        test::drainEvents();
        QCOMPARE(ran.size(), 3);
        QCOMPARE(ran.last(), QStringLiteral("third"));

        // A negative delay counts as zero.
        scheduler.schedule(-1, note("fourth"));
        time.advance(0);
        test::drainEvents();
        QCOMPARE(ran.last(), QStringLiteral("fourth"));
        QVERIFY(!scheduler.isPending());
    }

    void droppingTheSchedulerKeepsItsRestore()
    {
        test::VirtualTime time(0);
        bool ran = false;
        {
            PasteRestoreScheduler scheduler(time);
            scheduler.schedule(0.3, [&ran]() -> QCoro::Task<void> {
                ran = true;
                co_return;
            });
        }
        time.advance(0.3);
        test::drainEvents();
        QVERIFY(ran);
    }

    // The paste-back's restore, end to end on the fake: the user copies during the delay.
    void scheduledRestoreYieldsToAUserCopy()
    {
        test::VirtualTime time(0);
        FakePasteboard board;
        board.externalWrite(userContent());
        PasteRestoreScheduler scheduler(time);
        PasteboardCopySession verification(board, snapshotOf(board));
        const auto write = TransientPasteboardWrite::install(QStringLiteral("fixed"), QStringLiteral("m-1"),
                                                             PasteboardTypes::transientMarker(), board);
        std::optional<TransientPasteboardWrite::Holder> holder;
        scheduler.schedule(PasteRestoreDelay::delay(0, 0), [&holder, write, &board]() -> QCoro::Task<void> {
            holder = co_await write.holder(board);
        });
        time.advance(0.1);
        const PasteboardValues users = {{QStringLiteral("text/plain"), QByteArrayLiteral("copied meanwhile")}};
        board.externalWrite(users);
        time.advance(0.1);
        test::drainEvents();
        QCOMPARE(holder, std::optional(TransientPasteboardWrite::Holder::someoneElse));
        QCOMPARE(board.item, std::optional<PasteboardValues>(users));
    }

    void fileCopiesAreRefused_data()
    {
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<bool>("rejected");
        QTest::newRow("none") << QStringList() << false;
        QTest::newRow("plain text") << QStringList{"text/plain", "UTF8_STRING"} << false;
        QTest::newRow("uri list with text") << QStringList{"text/plain", "text/uri-list"} << true;
        QTest::newRow("gnome files") << QStringList{"x-special/gnome-copied-files"} << true;
        QTest::newRow("kde cut") << QStringList{"text/plain", "application/x-kde-cutselection"} << true;
    }
    void fileCopiesAreRefused()
    {
        QFETCH(QStringList, types);
        QFETCH(bool, rejected);
        QCOMPARE(PasteboardTextCandidate::isRejected(types), rejected);
    }

    void copyAnswerWait_data()
    {
        QTest::addColumn<FocusedTextSelectionState>("state");
        QTest::addColumn<bool>("chromium");
        QTest::addColumn<double>("seconds");
        QTest::newRow("selected, chromium") << FocusedTextSelectionState::nonEmpty << true << 0.5;
        QTest::newRow("selected") << FocusedTextSelectionState::nonEmpty << false << 0.5;
        QTest::newRow("unknown, chromium") << FocusedTextSelectionState::unknown << true << 0.3;
        QTest::newRow("empty, chromium") << FocusedTextSelectionState::empty << true << 0.3;
        QTest::newRow("unknown") << FocusedTextSelectionState::unknown << false << 0.128;
    }
    void copyAnswerWait()
    {
        QFETCH(FocusedTextSelectionState, state);
        QFETCH(bool, chromium);
        QFETCH(double, seconds);
        QCOMPARE(CopyAnswerWait::explicitSelection(state, chromium), seconds);
    }

    void restoreDelay_data()
    {
        QTest::addColumn<double>("slowest");
        QTest::addColumn<int>("unanswered");
        QTest::addColumn<double>("seconds");
        QTest::newRow("fast answer") << 0.05 << 0 << 0.2;
        QTest::newRow("0.2 s answer") << 0.2 << 0 << 0.5;
        QTest::newRow("0.3 s answer") << 0.3 << 0 << 0.75;
        QTest::newRow("0.6 s answer, capped") << 0.6 << 0 << 1.0;
        QTest::newRow("unanswered") << 0.0 << 1 << 0.5;
        QTest::newRow("unanswered, slow") << 0.4 << 2 << 1.0;
    }
    void restoreDelay()
    {
        QFETCH(double, slowest);
        QFETCH(int, unanswered);
        QFETCH(double, seconds);
        QCOMPARE(PasteRestoreDelay::delay(slowest, unanswered), seconds);
    }
};

QTEST_GUILESS_MAIN(PasteboardTransactionsTest)
#include "tst_pasteboard_transactions.moc"
