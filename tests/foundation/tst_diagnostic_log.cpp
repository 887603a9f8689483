// The diagnostic log: the file, its cap and unreadable lines, recording, and the export.
#include "DiagnosticsTestSupport.h"

using namespace qorvel::test;

class DiagnosticLogTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The log file

    void appendKeepsTheNewest500_data()
    {
        QTest::addColumn<int>("onDisk");
        QTest::addColumn<int>("firstKept");
        QTest::newRow("500 then one more") << 500 << 1;
        QTest::newRow("499 then one more") << 499 << 0;
    }
    void appendKeepsTheNewest500()
    {
        QFETCH(int, onDisk);
        QFETCH(int, firstKept);
        QTemporaryDir dir;
        const auto store = storeIn(dir.filePath(QStringLiteral("Diagnostics")));
        QByteArray seed;
        for (int i = 0; i < onDisk; ++i)
            seed += recordAt(i).encoded() + '\n';
        writeAll(store.logPath, seed);

        store.append(QorvelDiagnosticEvent::correctionSucceeded, session, std::nullopt, std::nullopt, noon.addDays(1));

        const QList<QorvelDiagnosticRecord> records = store.readRecords();
        QCOMPARE(records.size(), 500);
        QVERIFY(records.first() == recordAt(firstKept));
        QVERIFY(records.at(498) == recordAt(onDisk - 1));
        QCOMPARE(records.last().event, QorvelDiagnosticEvent::correctionSucceeded);
        QCOMPARE(lines(readAll(store.logPath)).size(), 500);
    }

    void unreadableLinesAreSkippedButKept_data()
    {
        QTest::addColumn<QByteArray>("line");
        QByteArray valid = recordAt(1).encoded();
        const auto with = [&](const char *from, const char *to) { return QByteArray(valid).replace(from, to); };
        QTest::newRow("invalid json") << QByteArray("{\"event\":");
        QTest::newRow("not an object") << QByteArray("[1,2]");
        QTest::newRow("unknown event") << with("correction_started", "correction_begun");
        QTest::newRow("unknown level") << with("\"info\"", "\"debug\"");
        QTest::newRow("missing session") << with("\"sessionID\"", "\"session\"");
        QTest::newRow("fractional seconds") << with("09:05:01Z", "09:05:01.250Z");
        QTest::newRow("no time zone") << with("09:05:01Z", "09:05:01");
        QTest::newRow("invalid uuid") << with("E621E1F8-", "E621E1F8");
        QTest::newRow("braced uuid") << with("\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\"",
                                             "\"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}\"");
        QTest::newRow("invalid correlation") << with("\"event\"", "\"correlationID\":\"x\",\"event\"");
        QTest::newRow("string retries") << with("\"retries\":1", "\"retries\":\"1\"");
        QTest::newRow("fractional retries") << with("\"retries\":1", "\"retries\":1.5");
        QTest::newRow("numeric flag") << with("\"retries\":1", "\"retries\":1,\"chromium\":1");
    }
    // A line this version cannot read is no record, but it stays in the log until the cap pushes it out.
    void unreadableLinesAreSkippedButKept()
    {
        QFETCH(QByteArray, line);
        QTemporaryDir dir;
        const auto store = storeIn(dir.path());
        writeAll(store.logPath, recordAt(0).encoded() + "\n\n" + line + "\n" + recordAt(2).encoded() + "\n");

        QList<QorvelDiagnosticRecord> records = store.readRecords();
        QCOMPARE(records.size(), 2);
        QVERIFY(records.at(0) == recordAt(0));
        QVERIFY(records.at(1) == recordAt(2));

        store.append(QorvelDiagnosticEvent::appLaunched, session, std::nullopt, std::nullopt, noon);
        const QList<QByteArray> file = lines(readAll(store.logPath));
        QCOMPARE(file.size(), 4);
        QCOMPARE(file.at(1), line);
        QCOMPARE(store.readRecords().size(), 3);
    }

    void tolerantFormsAreRead()
    {
        QTemporaryDir dir;
        const auto store = storeIn(dir.path());
        QByteArray line = recordAt(0).encoded();
        line.replace("E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
        line.replace("2025-03-14T09:05:00Z", "2025-03-14T10:05:00+01:00");
        line.replace("{", "{\"futureKey\":[1],\"httpStatus\":null,");
        QByteArray broken = recordAt(1).encoded();
        broken.replace("\"7\"", "\"7\xff\""); // invalid UTF-8 costs the character, not the line
        writeAll(store.logPath, line + "\n" + broken + "\n");
        const QList<QorvelDiagnosticRecord> records = store.readRecords();
        QCOMPARE(records.size(), 2);
        QVERIFY(records.first() == recordAt(0));
        QCOMPARE(records.last().appBuild, QStringLiteral("7\uFFFD"));
    }

    void recordsRoundTripWithSortedKeysAndNoNulls()
    {
        QTemporaryDir dir;
        const auto store = storeIn(dir.path());
        QorvelDiagnosticDetails details;
        details.reason = QStringLiteral("copy_unanswered");
        details.targetApp = QStringLiteral("org.gnome.TextEditor");
        details.captureMode = QStringLiteral("full_field");
        details.captureMS = 12;
        details.correctionMS = 340;
        details.applyMS = 56;
        details.copyMS = 78;
        details.unansweredCopies = 1;
        details.selectionInfo = QStringLiteral("empty");
        details.chromium = false;
        details.trigger = QStringLiteral("key_primary");
        details.textLength = QStringLiteral("under_200");
        details.keyboardLayout = QStringLiteral("xkb.us");
        details.httpStatus = 503;
        details.retries = 2;
        details.accessibilityGranted = true;
        details.secureInput = false;
        const QUuid correlation = QUuid::createUuid();
        store.append(QorvelDiagnosticEvent::correctionFailed, session, correlation, details, noon.addMSecs(900));
        store.append(QorvelDiagnosticEvent::appLaunched, session, std::nullopt, QorvelDiagnosticDetails{}, noon);

        const QList<QByteArray> written = lines(readAll(store.logPath));
        QCOMPARE(written.size(), 2);
        QCOMPARE(written.at(0),
                 "{\"accessibilityGranted\":true,\"appBuild\":\"7\",\"appVersion\":\"1.4.2\",\"applyMS\":56,"
                 "\"captureMS\":12,\"captureMode\":\"full_field\",\"chromium\":false,\"copyMS\":78,"
                 "\"correctionMS\":340,\"correlationID\":\""
                     + correlation.toString(QUuid::WithoutBraces).toUpper().toLatin1()
                     + "\",\"event\":\"correction_failed\",\"httpStatus\":503,"
                       "\"keyboardLayout\":\"xkb.us\",\"level\":\"error\",\"osMajorVersion\":6,"
                       "\"osMinorVersion\":1,\"osPatchVersion\":0,\"reason\":\"copy_unanswered\",\"retries\":2,"
                       "\"secureInput\":false,\"selectionInfo\":\"empty\","
                       "\"sessionID\":\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\",\"targetApp\":\"org.gnome.TextEditor\","
                       "\"textLength\":\"under_200\",\"timestamp\":\"2025-03-14T09:05:00Z\",\"trigger\":\"key_primary\","
                       "\"unansweredCopies\":1}");
        QCOMPARE(written.at(1),
                 "{\"appBuild\":\"7\",\"appVersion\":\"1.4.2\",\"event\":\"app_launched\",\"level\":\"info\","
                 "\"osMajorVersion\":6,\"osMinorVersion\":1,\"osPatchVersion\":0,"
                 "\"sessionID\":\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\",\"timestamp\":\"2025-03-14T09:05:00Z\"}");

        const QList<QorvelDiagnosticRecord> records = store.readRecords();
        QVERIFY(records.at(0).details == details);
        QCOMPARE(records.at(0).correlationID, correlation);
        QVERIFY(records.at(1).details == QorvelDiagnosticDetails{});
    }

    void fileIsPrivateInAPrivateFolder()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Qorvel/Diagnostics"));
        QVERIFY(QDir().mkpath(folder));
        QFile::setPermissions(folder, QFileDevice::Permissions(0x7755)); // a folder made too open earlier
        const auto store = storeIn(folder);
        store.append(QorvelDiagnosticEvent::appLaunched, session, std::nullopt, std::nullopt, noon);
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(store.logPath), 0600);

        QTemporaryDir fresh;
        const auto created = storeIn(fresh.filePath(QStringLiteral("Qorvel/Diagnostics")));
        created.append(QorvelDiagnosticEvent::appLaunched, session, std::nullopt, std::nullopt, noon);
        QCOMPARE(modeOf(fresh.filePath(QStringLiteral("Qorvel"))), 0700);
        QCOMPARE(modeOf(fresh.filePath(QStringLiteral("Qorvel/Diagnostics"))), 0700);
        QCOMPARE(modeOf(created.logPath), 0600);
        QCOMPARE(QDir(fresh.filePath(QStringLiteral("Qorvel/Diagnostics"))).entryList(QDir::Files),
                 QStringList{QStringLiteral("qorvel-diagnostics.jsonl")}); // no temporary file left
    }

    void failedAppendLeavesTheFileAsItWas()
    {
        QTemporaryDir dir;
        const auto store = storeIn(dir.path());
        writeAll(store.logPath, QByteArray());
        QVERIFY(QFile::remove(store.logPath));
        QVERIFY(QDir().mkpath(store.logPath)); // a folder where the log should be: unreadable
        QVERIFY_THROWS_EXCEPTION(QorvelDiagnosticLogError,
                                 store.append(QorvelDiagnosticEvent::appLaunched, session, std::nullopt, std::nullopt, noon));
        QVERIFY(QFileInfo(store.logPath).isDir());
    }

    void exportStartsWithTheHeader()
    {
        QTemporaryDir dir;
        const auto store = storeIn(dir.path());
        const QByteArray header = "# Qorvel diagnostic log\n"
                                  "# Contains technical event names, timestamps, versions, random correlation identifiers,\n"
                                  "# failure reasons, HTTP status codes, retry counts, step durations, the identifier of the app being corrected,\n"
                                  "# the keyboard layout identifier, a text length range, the shortcut type and permission states only.\n"
                                  "# No correction text, clipboard content, email, token or API key is collected.\n";
        QCOMPARE(store.exportData(), header); // no log yet

        writeAll(store.logPath, recordAt(0).encoded() + "\nnot json\n" + recordAt(1).encoded() + "\n");
        QCOMPARE(store.exportData(), header + recordAt(0).encoded() + '\n' + recordAt(1).encoded() + '\n');
    }

    // Recording and export

    void exportRightAfterRecordingContainsTheEvent()
    {
        QTemporaryDir dir;
        test::FakeWallClock clock(noon);
        const QUuid run = QUuid::createUuid();
        const QUuid correlation = QUuid::createUuid();
        const QString folder = dir.filePath(QStringLiteral("Diagnostics"));
        QorvelDiagnostics diagnostics([&] { return storeIn(folder); }, clock, QStringLiteral("com.qorvel.app.diagnostics"), run);

        QorvelDiagnosticDetails details;
        details.reason = QStringLiteral("Secure Field"); // logged as given, stored as absent
        details.captureMS = -5;
        QTest::ignoreMessage(QtInfoMsg, "Diagnostic event: correction_started");
        QTest::ignoreMessage(QtCriticalMsg, "Diagnostic event: correction_failed reason=Secure Field");
        QTest::ignoreMessage(QtWarningMsg, "Diagnostic event: correction_target_changed");
        diagnostics.record(QorvelDiagnosticEvent::correctionStarted, correlation);
        diagnostics.record(QorvelDiagnosticEvent::correctionFailed, correlation, details);
        diagnostics.record(QorvelDiagnosticEvent::correctionTargetChanged);

        const QString destination = dir.filePath(QStringLiteral("Qorvel-Diagnostics-2025-03-14.txt"));
        QCOMPARE(diagnostics.exportTo(destination), std::nullopt);

        const QList<QByteArray> exported = lines(readAll(destination));
        QCOMPARE(exported.size(), 5 + 3);
        const auto first = QorvelDiagnosticRecord::decode(exported.at(5));
        const auto second = QorvelDiagnosticRecord::decode(exported.at(6));
        const auto third = QorvelDiagnosticRecord::decode(exported.at(7));
        QVERIFY(first && second && third);
        QCOMPARE(first->event, QorvelDiagnosticEvent::correctionStarted);
        QCOMPARE(first->sessionID, run);
        QCOMPARE(first->correlationID, correlation);
        QCOMPARE(first->timestamp, noon);
        QCOMPARE(second->level, QorvelDiagnosticLevel::error);
        QCOMPARE(second->details.reason, std::nullopt);
        QCOMPARE(second->details.captureMS, 0);
        QCOMPARE(third->correlationID, std::nullopt);
        QCOMPARE(third->level, QorvelDiagnosticLevel::notice);
        QCOMPARE(modeOf(destination), 0600);
        QCOMPARE(readAll(destination).mid(readAll(destination).indexOf("{")),
                 lines(readAll(QDir(folder).filePath(QStringLiteral("qorvel-diagnostics.jsonl")))).join('\n') + '\n');
    }

    void recordingSurvivesAnUnwritableLog()
    {
        QTemporaryDir dir;
        test::FakeWallClock clock;
        const QString folder = dir.filePath(QStringLiteral("Diagnostics"));
        writeAll(folder, "a file where the folder should be");
        {
            QorvelDiagnostics diagnostics([&] { return storeIn(folder); }, clock, QStringLiteral("test.diagnostics"));
            QTest::ignoreMessage(QtInfoMsg, "Diagnostic event: app_launched");
            QTest::ignoreMessage(QtCriticalMsg, "Diagnostic event persistence failed");
            diagnostics.record(QorvelDiagnosticEvent::appLaunched);
            QCOMPARE(diagnostics.exportTo(dir.filePath(QStringLiteral("out.txt"))),
                     UserFacingErrorCatalog::DiagnosticsFailure::unexpected);
        }
        QCOMPARE(readAll(folder), QByteArray("a file where the folder should be"));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("out.txt"))));
    }

    void appendsQueuedAtShutdownReachTheFile()
    {
        QTemporaryDir dir;
        test::FakeWallClock clock;
        {
            QorvelDiagnostics diagnostics([&] { return storeIn(dir.path()); }, clock, QStringLiteral("test.diagnostics"));
            QTest::ignoreMessage(QtInfoMsg, "Diagnostic event: monitoring_stopped");
            diagnostics.record(QorvelDiagnosticEvent::monitoringStopped);
        }
        QCOMPARE(storeIn(dir.path()).readRecords().size(), 1);
    }

    // Once the queue has finished, records are still written, at once.
    void recordsAfterFinishingAreWrittenAtOnce()
    {
        QTemporaryDir dir;
        test::FakeWallClock clock;
        QorvelDiagnostics diagnostics([&] { return storeIn(dir.path()); }, clock, QStringLiteral("test.diagnostics"));
        QTest::ignoreMessage(QtInfoMsg, "Diagnostic event: monitoring_started");
        QTest::ignoreMessage(QtInfoMsg, "Diagnostic event: monitoring_stopped");
        diagnostics.record(QorvelDiagnosticEvent::monitoringStarted);
        diagnostics.finishPendingWrites();
        QCOMPARE(storeIn(dir.path()).readRecords().size(), 1);
        diagnostics.record(QorvelDiagnosticEvent::monitoringStopped);
        QCOMPARE(storeIn(dir.path()).readRecords().size(), 2);
        QVERIFY(!diagnostics.exportTo(dir.filePath(QStringLiteral("out.txt"))));
        QCOMPARE(lines(readAll(dir.filePath(QStringLiteral("out.txt")))).size(), 5 + 2);
    }

    void exportToAMissingFolderFails()
    {
        QTemporaryDir dir;
        test::FakeWallClock clock;
        QorvelDiagnostics diagnostics([&] { return storeIn(dir.path()); }, clock, QStringLiteral("test.diagnostics"));
        const QString missing = dir.filePath(QStringLiteral("gone/logs.txt"));
        QCOMPARE(diagnostics.exportTo(missing), UserFacingErrorCatalog::DiagnosticsFailure::locationMissing);
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("gone")))); // the user's folder is not made up
    }

    void exportIntoAReadOnlyFolderFails()
    {
        if (!test::honourFileModes())
            QSKIP("file modes cannot be made to apply here");
        QTemporaryDir dir;
        test::FakeWallClock clock;
        QorvelDiagnostics diagnostics([&] { return storeIn(dir.filePath(QStringLiteral("log"))); }, clock,
                                      QStringLiteral("test.diagnostics"));
        const QString folder = dir.filePath(QStringLiteral("readonly"));
        QVERIFY(QDir().mkpath(folder));
        ::chmod(QFile::encodeName(folder).constData(), 0500);
        QCOMPARE(diagnostics.exportTo(folder + QStringLiteral("/logs.txt")),
                 UserFacingErrorCatalog::DiagnosticsFailure::notWritable);
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }

    void exportFailuresFollowTheDestinationsCause_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<int>("code");
        QTest::addColumn<UserFacingErrorCatalog::DiagnosticsFailure>("failure");
        using F = UserFacingErrorCatalog::DiagnosticsFailure;
        const int write = int(QorvelDiagnosticLogError::Operation::writeExport);
        QTest::newRow("permission") << write << EACCES << F::notWritable;
        QTest::newRow("read-only volume") << write << EROFS << F::notWritable;
        QTest::newRow("disk full") << write << ENOSPC << F::diskFull;
        QTest::newRow("quota") << write << EDQUOT << F::diskFull;
        QTest::newRow("no such folder") << write << ENOENT << F::locationMissing;
        QTest::newRow("not a folder") << write << ENOTDIR << F::locationMissing;
        QTest::newRow("a folder in the way") << write << EISDIR << F::unexpected;
        QTest::newRow("own log unreadable") << int(QorvelDiagnosticLogError::Operation::readLog) << EACCES << F::unexpected;
    }
    void exportFailuresFollowTheDestinationsCause()
    {
        QFETCH(int, operation);
        QFETCH(int, code);
        QFETCH(UserFacingErrorCatalog::DiagnosticsFailure, failure);
        const QorvelDiagnosticLogError error(QorvelDiagnosticLogError::Operation(operation), FileError::fromErrno(code));
        QCOMPARE(QorvelDiagnostics::diagnosticsFailure(error), failure);
    }

    void exportReplacesAnEarlierFile()
    {
        QTemporaryDir dir;
        test::FakeWallClock clock;
        QorvelDiagnostics diagnostics([&] { return storeIn(dir.filePath(QStringLiteral("log"))); }, clock,
                                      QStringLiteral("test.diagnostics"));
        const QString destination = dir.filePath(QStringLiteral("logs.txt"));
        writeAll(destination, QByteArray(100000, 'x'));
        QCOMPARE(diagnostics.exportTo(destination), std::nullopt);
        QCOMPARE(readAll(destination), QorvelDiagnosticLogStore::exportHeader());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("logs.txt")});
    }

    void suggestedFilenameUsesTheDate()
    {
        QCOMPARE(QorvelDiagnostics::suggestedExportFilename(QDate(2025, 3, 14)),
                 QStringLiteral("Qorvel-Diagnostics-2025-03-14.txt"));
        QVERIFY(QorvelDiagnostics::suggestedExportFilename().startsWith(QStringLiteral("Qorvel-Diagnostics-20")));
    }

    void defaultStoreFollowsTheRunningBuild_data()
    {
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::newRow("production") << QVariantMap{{u"CFBundleIdentifier"_qs, u"com.qorvel.app"_qs},
                                                   {u"CFBundleShortVersionString"_qs, u"1.4.2 (beta)"_qs},
                                                   {u"CFBundleVersion"_qs, u"42"_qs}}
                                    << "Qorvel" << "1.4.2" << "42";
        QTest::newRow("test build, versions of the wrong type")
            << QVariantMap{{u"CFBundleIdentifier"_qs, u"com.qorvel.app"_qs},
                           {u"QorvelBuildChannel"_qs, u"test"_qs},
                           {u"CFBundleShortVersionString"_qs, 14},
                           {u"CFBundleVersion"_qs, true}}
            << "Qorvel Test" << "unknown" << "unknown";
        QTest::newRow("vps") << QVariantMap{{u"CFBundleIdentifier"_qs, u"com.qorvel.app.vps"_qs}} << "QorvelVPS"
                             << "unknown" << "unknown";
    }
    void defaultStoreFollowsTheRunningBuild()
    {
        QFETCH(QVariantMap, info);
        QFETCH(QString, folder);
        QFETCH(QString, version);
        QFETCH(QString, build);
        QTemporaryDir dir;
        const QByteArray previous = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path()));
        MainBundle::setShared(MainBundle(info));
        const QorvelDiagnosticLogStore store = QorvelDiagnostics::makeDefaultStore();
        qputenv("XDG_DATA_HOME", previous);
        QCOMPARE(store.logPath, dir.path() + u'/' + folder + QStringLiteral("/Diagnostics/qorvel-diagnostics.jsonl"));
        QCOMPARE(store.appVersion, version);
        QCOMPARE(store.appBuild, build);
        QCOMPARE(store.maximumRecords, 500);
    }

    void kernelReleaseGivesTheSystemVersion()
    {
        const auto v = QorvelOperatingSystemVersion::parse(QStringLiteral("6.1.0-18-amd64"));
        QCOMPARE(std::tuple(v.majorVersion, v.minorVersion, v.patchVersion), std::tuple(6, 1, 0));
        const auto short_ = QorvelOperatingSystemVersion::parse(QStringLiteral("5.15-arch"));
        QCOMPARE(std::tuple(short_.majorVersion, short_.minorVersion, short_.patchVersion), std::tuple(5, 15, 0));
        const auto none = QorvelOperatingSystemVersion::parse(QStringLiteral("unknown"));
        QCOMPARE(std::tuple(none.majorVersion, none.minorVersion, none.patchVersion), std::tuple(0, 0, 0));
    }
};

QTEST_GUILESS_MAIN(DiagnosticLogTest)
#include "tst_diagnostic_log.moc"
