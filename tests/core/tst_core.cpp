#include "core/AtomicFile.h"
#include "core/CancelToken.h"
#include "core/MainBundle.h"
#include "core/Observe.h"
#include "core/UserDefaults.h"
#include "FileModes.h"
#include "VirtualTime.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QElapsedTimer>

#include <sys/stat.h>

using namespace qorvel;

namespace {
int modeOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return int(st.st_mode & 0777);
}

class Counter : public QObject {
    Q_OBJECT
public:
    int value() const { return m_value; }
    void set(int v) { m_value = v; Q_EMIT valueChanged(); }
Q_SIGNALS:
    void valueChanged();
private:
    int m_value = 0;
};
} // namespace

class CoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void virtualSleepCompletesInVirtualTime()
    {
        test::VirtualTime time(0, /*autoAdvance=*/true);
        auto task = [&]() -> QCoro::Task<double> {
            co_await time.sleep(600);
            co_return time.now();
        };
        QCOMPARE(QCoro::waitFor(task()), 600.0);
    }

    void cancellingWakesSleeperWithCancellationError()
    {
        test::VirtualTime time(0);
        CancelToken token;
        bool cancelled = false;
        bool finished = false;
        auto task = [&]() -> QCoro::Task<void> {
            try {
                co_await time.sleep(600, token);
            } catch (const CancellationError &) {
                cancelled = true;
            }
            finished = true;
        };
        auto running = task();
        QVERIFY(!finished);
        token.cancel();
        QVERIFY(!finished); // resumes on the next turn of the event loop, not inside cancel()
        test::drainEvents();
        QVERIFY(finished);
        QVERIFY(cancelled);
        QCOMPARE(time.pendingSleepers(), 0);
        QCOMPARE(time.now(), 0.0);

        // A sleep on an already cancelled token ends at once.
        bool threw = false;
        auto again = [&]() -> QCoro::Task<void> {
            try {
                co_await time.sleep(1, token);
            } catch (const CancellationError &) {
                threw = true;
            }
        };
        auto second = again();
        test::drainEvents();
        QVERIFY(threw);
    }

    void sleepUnlessCancelledSaysWhetherTheTimeRanOut()
    {
        test::VirtualTime time(0);
        CancelToken token;
        std::optional<bool> full, stopped, already;
        auto run = [&](std::optional<bool> &into, double seconds, CancelToken t) -> QCoro::Task<void> {
            into = co_await time.sleepUnlessCancelled(seconds, t);
        };
        auto a = run(full, 1, {});
        auto b = run(stopped, 600, token);
        time.advance(1);
        QCOMPARE(full, std::optional(true));
        QVERIFY(!stopped);
        token.cancel();
        test::drainEvents();
        QCOMPARE(stopped, std::optional(false));
        auto c = run(already, 1, token);
        test::drainEvents();
        QCOMPARE(already, std::optional(false));
        QCOMPARE(time.now(), 1.0);
        QCOMPARE(time.pendingSleepers(), 0);
    }

    void sleepersWakeInDeadlineOrder()
    {
        test::VirtualTime time(0);
        QStringList order;
        auto sleeper = [&](double s, QString name) -> QCoro::Task<void> {
            co_await time.sleep(s);
            order << name;
        };
        auto a = sleeper(2, QStringLiteral("late"));
        auto b = sleeper(1, QStringLiteral("early"));
        time.advance(1.5);
        QCOMPARE(order, QStringList{QStringLiteral("early")});
        time.advance(0.5);
        QCOMPARE(order, (QStringList{QStringLiteral("early"), QStringLiteral("late")}));
    }

    void realSleeperWaitsAndCancels()
    {
        auto elapsed = [&]() -> QCoro::Task<qint64> {
            QElapsedTimer t;
            t.start();
            co_await Sleeper::system().sleep(0.05);
            co_return t.elapsed();
        };
        QVERIFY(QCoro::waitFor(elapsed()) >= 40);

        CancelToken token;
        QTimer::singleShot(10, [token] { token.cancel(); });
        auto cancelled = [&]() -> QCoro::Task<bool> {
            try {
                co_await Sleeper::system().sleep(30, token);
            } catch (const CancellationError &) {
                co_return true;
            }
            co_return false;
        };
        QVERIFY(QCoro::waitFor(cancelled()));
    }

    // At the application's end, waits still running end as cancelled and their coroutines finish,
    // with no event loop left to run them; one that waits again is ended too.
    void endingPendingWaitsFinishesTheirCoroutines()
    {
        QStringList seen;
        auto waiter = [](QStringList &out) -> QCoro::Task<void> {
            const bool ranOut = co_await Sleeper::system().sleepUnlessCancelled(3600, CancelToken());
            out << (ranOut ? QStringLiteral("ran out") : QStringLiteral("ended"));
            try {
                co_await Sleeper::system().sleep(3600);
            } catch (const CancellationError &) {
                out << QStringLiteral("ended again");
            }
        };
        waiter(seen);
        QVERIFY(seen.isEmpty());
        TimerSleeper::endPendingWaits();
        QCOMPARE(seen, (QStringList{QStringLiteral("ended"), QStringLiteral("ended again")}));
    }

    void observeDeliversCurrentValueThenChanges()
    {
        Counter counter;
        counter.set(3);
        QList<int> seen;
        QObject context;
        observe(&counter, &Counter::value, &Counter::valueChanged, &context, [&](int v) { seen << v; });
        counter.set(4);
        QCOMPARE(seen, (QList<int>{3, 4}));
    }

    void userDefaultsKeepTypes()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs/defaults.json"));
        {
            UserDefaults d(path);
            QSignalSpy spy(&d, &UserDefaults::changed);
            d.setBool(QStringLiteral("flag"), true);
            d.setInteger(QStringLiteral("count"), 7);
            d.setDouble(QStringLiteral("ratio"), 2.5);
            d.setString(QStringLiteral("name"), QStringLiteral("héllo"));
            d.setData(QStringLiteral("blob"), QByteArray("\x00\x01\xff", 3));
            d.setDouble(QStringLiteral("weird"), std::nan(""));
            QCOMPARE(spy.count(), 6);
        }
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(modeOf(QFileInfo(path).absolutePath()), 0700);

        UserDefaults d(path);
        QCOMPARE(d.boolValue(QStringLiteral("flag")), std::optional<bool>(true));
        QCOMPARE(d.integer(QStringLiteral("count")), std::optional<qint64>(7));
        QCOMPARE(d.doubleValue(QStringLiteral("count")), std::optional<double>(7.0));
        QCOMPARE(d.doubleValue(QStringLiteral("ratio")), std::optional<double>(2.5));
        QCOMPARE(d.string(QStringLiteral("name")), std::optional<QString>(QStringLiteral("héllo")));
        QCOMPARE(d.data(QStringLiteral("blob")), std::optional<QByteArray>(QByteArray("\x00\x01\xff", 3)));
        QVERIFY(std::isnan(*d.doubleValue(QStringLiteral("weird"))));
        // A reader of another type sees nothing.
        QVERIFY(!d.string(QStringLiteral("flag")));
        QVERIFY(!d.boolValue(QStringLiteral("count")));
        QVERIFY(!d.integer(QStringLiteral("ratio")));
        QVERIFY(!d.integer(QStringLiteral("name")));
        QVERIFY(!d.string(QStringLiteral("absent")));
    }

    void corruptPreferencesAreKeptAsideNotLost()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{ not json");
        f.close();
        UserDefaults d(path);
        QVERIFY(!d.contains(QStringLiteral("x")));
        QVERIFY(!d.setAsidePath().isEmpty());
        QFile aside(d.setAsidePath());
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), QByteArray("{ not json"));
        d.setBool(QStringLiteral("x"), true);
        QCOMPARE(UserDefaults(path).boolValue(QStringLiteral("x")), std::optional<bool>(true));
    }

    // A file the start cannot use is left exactly as it was; the session's writes stay in memory.
    void preferencesFileThatCannotBeUsedIsNeverOverwritten_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("unreadable") << QStringLiteral("unreadable");
        QTest::newRow("damaged in a read-only folder") << QStringLiteral("read-only folder");
        QTest::newRow("oversized") << QStringLiteral("oversized");
    }
    void preferencesFileThatCannotBeUsedIsNeverOverwritten()
    {
        QFETCH(QString, kind);
        if (!test::honourFileModes())
            QSKIP("file modes cannot be made to apply here");
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Qorvel"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/defaults.json");
        QByteArray original = R"({"x":{"type":"bool","value":false}})";
        if (kind == u"read-only folder")
            original = "{ damaged";
        if (kind == u"oversized")
            original += QByteArray(UserDefaults::maximumFileBytes, ' ');
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(original);
        }
        const QByteArray folderName = QFile::encodeName(folder);
        if (kind == u"unreadable")
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0), 0);
        if (kind == u"read-only folder")
            QCOMPARE(::chmod(folderName.constData(), 0500), 0);

        UserDefaults d(path);
        QVERIFY(!d.savesToFile());
        QVERIFY(d.setAsidePath().isEmpty());
        d.setBool(QStringLiteral("x"), true);
        QCOMPARE(d.boolValue(QStringLiteral("x")), std::optional<bool>(true)); // kept for the session

        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0600), 0);
        if (kind == u"read-only folder")
            QCOMPARE(modeOf(folder), 0500); // not widened to write
        QCOMPARE(::chmod(folderName.constData(), 0700), 0);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == original);
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("defaults.json")});
    }

    // Entries of a type this version does not know, or not well-formed, are absent to readers but
    // survive a write.
    void unknownEntriesSurviveAWrite()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(R"({"when":{"type":"date","value":"2025-03-14"},"bare":5,"noValue":{"type":"bool"},)"
                    R"("flag":{"type":"bool","value":true}})");
        }
        UserDefaults d(path);
        QVERIFY(d.savesToFile());
        QVERIFY(!d.contains(QStringLiteral("when")));
        QVERIFY(!d.contains(QStringLiteral("bare")));
        QVERIFY(!d.contains(QStringLiteral("noValue")));
        QCOMPARE(d.boolValue(QStringLiteral("flag")), std::optional<bool>(true));
        d.setInteger(QStringLiteral("count"), 2);

        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject stored = QJsonDocument::fromJson(f.readAll()).object();
        QCOMPARE(stored.value(QStringLiteral("when")).toObject().value(QStringLiteral("type")).toString(),
                 QStringLiteral("date"));
        QCOMPARE(stored.value(QStringLiteral("bare")).toInt(), 5);
        QVERIFY(stored.contains(QStringLiteral("noValue")));
        QVERIFY(stored.contains(QStringLiteral("flag")));
        QCOMPARE(UserDefaults(path).integer(QStringLiteral("count")), std::optional<qint64>(2));
    }

    // Our own folder loses the access of others but is never widened; folders above it are not ours.
    void privateFolderIsNarrowedNeverWidened()
    {
        QTemporaryDir dir;
        const QString parent = dir.filePath(QStringLiteral("shared"));
        const QString own = parent + QStringLiteral("/Qorvel");
        QVERIFY(QDir().mkpath(own));
        QCOMPARE(::chmod(QFile::encodeName(parent).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(own).constData(), 0755), 0);
        QVERIFY(!ensurePrivateDirectory(own));
        QCOMPARE(modeOf(own), 0700);
        QCOMPARE(modeOf(parent), 0755);

        QCOMPARE(::chmod(QFile::encodeName(own).constData(), 0550), 0);
        QVERIFY(!ensurePrivateDirectory(own));
        QCOMPARE(modeOf(own), 0500);
        QCOMPARE(::chmod(QFile::encodeName(own).constData(), 0700), 0);
    }

    void setAsideNeverReplacesAnEarlierCopy()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("file"));
        const QDateTime when(QDate(2025, 3, 14), QTime(9, 5, 0), Qt::UTC);
        QStringList aside;
        for (const QByteArray content : {"one", "two"}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
            f.close();
            const auto moved = setFileAside(path, when);
            QVERIFY(std::holds_alternative<QString>(moved));
            aside << std::get<QString>(moved);
        }
        QCOMPARE(aside, (QStringList{path + QStringLiteral(".corrupt-20250314-090500"),
                                     path + QStringLiteral(".corrupt-20250314-090500-2")}));
        QFile first(aside.first());
        QVERIFY(first.open(QIODevice::ReadOnly));
        QCOMPARE(first.readAll(), QByteArray("one"));
        QVERIFY(!QFile::exists(path));
        QVERIFY(std::holds_alternative<FileError>(setFileAside(path, when)));
    }

    void propertyListTypedValues()
    {
        const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>CFBundleIdentifier</key><string>com.example</string>
  <key>Flag</key><true/>
  <key>Count</key><integer>12</integer>
  <key>Ratio</key><real>1.5</real>
  <key>List</key><array><string>a</string><false/></array>
  <key>Nested</key><dict><key>k</key><string>v</string></dict>
  <key>Empty</key><string></string>
</dict></plist>)";
        auto bundle = MainBundle::fromXml(xml);
        QVERIFY(bundle);
        QCOMPARE(bundle->bundleIdentifier(), std::optional<QString>(QStringLiteral("com.example")));
        QCOMPARE(bundle->boolean(QStringLiteral("Flag")), std::optional<bool>(true));
        QCOMPARE(bundle->integer(QStringLiteral("Count")), std::optional<qint64>(12));
        QCOMPARE(bundle->real(QStringLiteral("Ratio")), std::optional<double>(1.5));
        QCOMPARE(bundle->array(QStringLiteral("List"))->size(), 2);
        QCOMPARE(bundle->dictionary(QStringLiteral("Nested"))->value(QStringLiteral("k")).toString(), QStringLiteral("v"));
        QCOMPARE(bundle->string(QStringLiteral("Empty")), std::optional<QString>(QString()));
        // Another type counts as missing.
        QVERIFY(!bundle->string(QStringLiteral("Flag")));
        QVERIFY(!bundle->boolean(QStringLiteral("Count")));
        QVERIFY(!bundle->integer(QStringLiteral("CFBundleIdentifier")));

        QVERIFY(!MainBundle::fromXml("<plist><array/></plist>"));
        QVERIFY(!MainBundle::fromXml("<plist><dict><key>a</key><integer>x</integer></dict></plist>"));
        QVERIFY(!MainBundle::fromXml("garbage"));
    }

    void atomicWriteReportsWhyItFailed()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a/b/file.txt"));
        QVERIFY(!writeFileAtomically(path, "one"));
        QVERIFY(!writeFileAtomically(path, "two"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("two"));
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(QDir(dir.filePath(QStringLiteral("a/b"))).entryList(QDir::Files).size(), 1); // no temporaries left

        // A plain file where a folder should be: the location is unavailable.
        QVERIFY(!writeFileAtomically(dir.filePath(QStringLiteral("plain")), "x"));
        auto err = writeFileAtomically(dir.filePath(QStringLiteral("plain/inner.txt")), "x");
        QVERIFY(err);
        QCOMPARE(err->kind, FileError::Kind::LocationUnavailable);
        if (test::honourFileModes()) {
            QDir().mkpath(dir.filePath(QStringLiteral("locked")));
            ::chmod(QFile::encodeName(dir.filePath(QStringLiteral("locked"))).constData(), 0500);
            err = writeFileAtomically(dir.filePath(QStringLiteral("locked/x.txt")), "x");
            QVERIFY(err);
            QCOMPARE(err->kind, FileError::Kind::PermissionDenied);
        }
    }
};

QTEST_GUILESS_MAIN(CoreTest)
#include "tst_core.moc"
