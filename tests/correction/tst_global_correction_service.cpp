// One correction through the service: its outcomes, retries, stops and partial failures.
#include "GlobalCorrectionServiceFixture.h"

#include "core/Preferences.h"

using namespace qorvel::test;

Q_DECLARE_METATYPE(qorvel::TextCorrectionApplicationResult)

class TestGlobalCorrectionService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void outcomes_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("toast");
        QTest::addColumn<QStringList>("announced");
        QTest::addColumn<QList<CorrectionStatus>>("statuses");
        QTest::addColumn<QString>("reason");

        using S = CorrectionStatus;
        const QString secure = sentence(Failure::secureTextField());
        const QString refused = sentence(Failure::textChanged());
        const QString http401 = sentence(Failure::http(401));
        const QString unavailable = sentence(Failure::unavailableResult());
        QTest::newRow("pasted") << "pasted" << QStringList{"correction_started", "correction_succeeded"}
                                << QStringList{"processing:proofread", "preview:teh cat=>the cat"} << QStringList{}
                                << QList<S>{S::processing, S::success} << QString();
        QTest::newRow("terminal: pasted at its cursor, and said so")
            << "terminal" << QStringList{"correction_started", "correction_succeeded"}
            << QStringList{"processing:proofread", "preview:teh cat=>the cat | " + *TextCorrectionApplicationResults::successNotice(TextCorrectionApplicationResult::insertedAtCursor)}
            << QStringList{} << QList<S>{S::processing, S::success} << QString();
        QTest::newRow("password field")
            << "secure" << QStringList{"correction_started", "correction_capture_unavailable"}
            << QStringList{"processing:proofread", "error:" + secure} << QStringList{"Correction failed. " + secure}
            << QList<S>{S::processing, S::error} << "secure_field";
        QTest::newRow("whitespace only: no result")
            << "blank" << QStringList{"correction_started", "correction_failed"}
            << QStringList{"processing:proofread", "error:" + unavailable}
            << QStringList{"Correction failed. " + unavailable} << QList<S>{S::processing, S::error}
            << "result_unavailable";
        QTest::newRow("only trailing whitespace differs: unchanged")
            << "unchanged" << QStringList{"correction_started", "correction_unchanged"}
            << QStringList{"processing:proofread", "success"} << QStringList{} << QList<S>{S::processing, S::success}
            << QString();
        QTest::newRow("field edited meanwhile: paste refused")
            << "refused" << QStringList{"correction_started", "correction_target_changed"}
            << QStringList{"processing:proofread", "error:" + refused} << QStringList{"Correction failed. " + refused}
            << QList<S>{S::processing, S::error} << "verification_text_differs";
        // Not a refusal: recorded as what it is, and the sentence says where the correction is.
        const auto addUnconfirmed = [](const char *name, const QString &scenario, Failure::Kept kept) {
            const QString unconfirmed = sentence(Failure::pasteUnconfirmed(kept));
            QTest::newRow(name) << scenario << QStringList{"correction_started", "correction_failed"}
                                << QStringList{"processing:proofread", "error:" + unconfirmed}
                                << QStringList{"Correction failed. " + unconfirmed} << QList<S>{S::processing, S::error}
                                << "paste_unconfirmed";
        };
        addUnconfirmed("paste sent but not confirmed: reported so, kept in the history", "unconfirmed",
                       Failure::Kept::history);
        addUnconfirmed("not confirmed, history off: kept for a retry", "unconfirmed, history off", Failure::Kept::retry);
        addUnconfirmed("not confirmed, history off, no session to keep it for", "unconfirmed, kept nowhere",
                       Failure::Kept::nowhere);
        // Paid for and not placed in the field's formatting: said as it is, recorded as its own reason,
        // and kept in the history to copy.
        const auto addUnplaced = [](const char *name, const QString &scenario, Failure::Kept kept) {
            const QString unplaced = sentence(Failure::formattingNotKept(kept));
            QTest::newRow(name) << scenario << QStringList{"correction_started", "correction_failed"}
                                << QStringList{"processing:proofread", "error:" + unplaced}
                                << QStringList{"Correction failed. " + unplaced} << QList<S>{S::processing, S::error}
                                << "formatting_not_kept";
        };
        addUnplaced("not placed in its formatting: kept in the history", "unplaced", Failure::Kept::history);
        addUnplaced("not placed, history off", "unplaced, history off", Failure::Kept::nowhere);
        QTest::newRow("http 401 thrown")
            << "http401" << QStringList{"correction_started", "correction_failed"}
            << QStringList{"processing:proofread", "error:" + http401} << QStringList{"Correction failed. " + http401}
            << QList<S>{S::processing, S::error} << "http_error";
    }

    void outcomes()
    {
        QFETCH(QString, scenario);
        Fixture f;
        if (scenario == "secure")
            f.target.captureResult = TextCorrectionCaptureResult::failure(
                TextCorrectionCaptureFailure::secureTextField,
                {TextCaptureFailureReason::secureField, QStringLiteral("org.example.Login"), {}});
        else if (scenario == "blank")
            f.target.captureResult = TextCorrectionCaptureResult::target({QStringLiteral("  \n"), 42, {}, TextReplacementMode::fullText});
        else if (scenario == "unchanged")
            f.provider.replacement = QStringLiteral("teh cat  ");
        else if (scenario == "refused")
            f.target.applyResult = TextCorrectionApplicationResult::selectedTextChanged;
        else if (scenario == "terminal")
            f.target.applyResult = TextCorrectionApplicationResult::insertedAtCursor;
        else if (scenario.startsWith("unconfirmed"))
            f.target.applyResult = TextCorrectionApplicationResult::pasteUnconfirmed;
        else if (scenario.startsWith("unplaced"))
            f.target.applyResult = TextCorrectionApplicationResult::formattingNotKept;
        f.historyOn = !scenario.contains("history off") && !scenario.contains("nowhere");
        if (scenario.contains("nowhere"))
            f.scope.reset();
        else if (scenario == "http401")
            f.provider.error = errorOf(QorvelCloudError::httpError(401));

        f.start();
        f.pressF8();
        f.settle();

        QFETCH(QStringList, events);
        QFETCH(QStringList, toast);
        QFETCH(QStringList, announced);
        QFETCH(QList<CorrectionStatus>, statuses);
        QFETCH(QString, reason);
        QCOMPARE(f.events(), events);
        QCOMPARE(f.toast.calls, toast);
        QCOMPARE(f.announcements(), announced);
        QCOMPARE(f.statuses, statuses);
        QVERIFY(!f.service->isCorrectionRunning());

        // One correlation identifier throughout; the start carries no details.
        const QUuid id = *f.records.first().correlation;
        QVERIFY(!id.isNull());
        QVERIFY(!f.records.first().details);
        for (const auto &r : f.records)
            QCOMPARE(r.correlation, std::optional<QUuid>(id));
        const QorvelDiagnosticDetails details = *f.records.last().details;
        QCOMPARE(details.reason.value_or(QString()), reason);
        QCOMPARE(details.trigger, std::optional<QString>("key_primary"));
        QCOMPARE(details.keyboardLayout, std::optional<QString>("xkb.us"));
        QCOMPARE(details.secureInput, std::optional<bool>(false));
        QVERIFY(details.captureMS);
        if (scenario == "secure") {
            QCOMPARE(details.targetApp, std::optional<QString>("org.example.Login"));
            QVERIFY(!details.textLength && !details.correctionMS);
        } else {
            QCOMPARE(details.captureMode, std::optional<QString>("full_field"));
            QCOMPARE(details.textLength, std::optional<QString>("under_200"));
            QVERIFY(details.correctionMS);
        }
        QCOMPARE(details.httpStatus, scenario == "http401" ? std::optional<qint64>(401) : std::nullopt);
        QCOMPARE(bool(details.applyMS), scenario == "pasted" || scenario == "refused" || scenario == "terminal"
                                            || scenario.startsWith("unconfirmed") || scenario.startsWith("unplaced"));

        QCOMPARE(f.target.pasted, scenario == "pasted" ? QStringList{"the cat"} : QStringList{});
        QCOMPARE(f.target.restores, scenario == "unchanged" ? 1 : 0);
        const bool kept =
            scenario == "pasted" || scenario == "terminal" || scenario == "unconfirmed" || scenario == "unplaced";
        QCOMPARE(f.history, kept ? QStringList{"teh cat=>the cat/proofread"} : QStringList{});
    }

    // A paste told unconfirmed that lands seconds later is told again as the success it is: recorded,
    // shown with its preview, the status success, and kept in the history once. Landing while a newer
    // correction runs, it is recorded and kept, and leaves that correction's toast alone.
    void lateLandingIsToldAsSuccess_data()
    {
        QTest::addColumn<bool>("historyOn");
        QTest::addColumn<bool>("newerRunning");
        QTest::newRow("history on") << true << false;
        QTest::newRow("history off") << false << false;
        QTest::newRow("while a newer correction runs") << true << true;
    }
    void lateLandingIsToldAsSuccess()
    {
        QFETCH(bool, historyOn);
        QFETCH(bool, newerRunning);
        Fixture f;
        f.historyOn = historyOn;
        f.target.applyResult = TextCorrectionApplicationResult::pasteUnconfirmed;
        f.start();
        f.pressF8();
        f.settle();
        QCOMPARE(f.events().last(), "correction_failed");
        QVERIFY(f.target.lastLandedLate);
        const QUuid id = *f.records.last().correlation;
        if (newerRunning) {
            f.target.captureDelay = 10;
            f.pressF8();
            test::drainEvents();
            QVERIFY(f.service->isCorrectionRunning());
        }
        const QStringList toastBefore = f.toast.calls;
        const QList<CorrectionStatus> statusesBefore = f.statuses;

        f.target.lastLandedLate();
        const Recorded *landed = f.last(QorvelDiagnosticEvent::correctionSucceeded);
        QVERIFY(landed);
        QCOMPARE(landed->correlation, std::optional<QUuid>(id));
        QCOMPARE(landed->details->reason, std::optional<QString>("paste_landed_late"));
        QVERIFY(landed->details->applyMS);
        QCOMPARE(f.history, historyOn ? QStringList{"teh cat=>the cat/proofread"} : QStringList{});
        if (newerRunning) {
            QCOMPARE(f.toast.calls, toastBefore);
            QCOMPARE(f.statuses, statusesBefore);
        } else {
            QCOMPARE(f.toast.calls.last(), "preview:teh cat=>the cat");
            QCOMPARE(f.statuses.last(), CorrectionStatus::success);
        }
    }

    void refusedPasteIsRetriedWithoutANewRequest_data()
    {
        QTest::addColumn<TextCorrectionApplicationResult>("refusal");
        QTest::addColumn<bool>("historyOn");
        QTest::newRow("refused") << TextCorrectionApplicationResult::selectedTextChanged << true;
        QTest::newRow("not confirmed") << TextCorrectionApplicationResult::pasteUnconfirmed << true;
        // What the sentence promises when the history keeps nothing.
        QTest::newRow("not confirmed, history off") << TextCorrectionApplicationResult::pasteUnconfirmed << false;
    }
    void refusedPasteIsRetriedWithoutANewRequest()
    {
        QFETCH(TextCorrectionApplicationResult, refusal);
        QFETCH(bool, historyOn);
        Fixture f;
        f.historyOn = historyOn;
        f.target.applyResult = refusal;
        f.start();
        f.pressF8();
        f.settle();
        QCOMPARE(f.provider.calls, 1);

        f.target.applyResult = TextCorrectionApplicationResult::applied;
        f.time.advance(1);
        f.pressF8();
        f.settle();
        QCOMPARE(f.target.captures, 2);
        QCOMPARE(f.provider.calls, 1);
        QCOMPARE(f.target.pasted, QStringList{"the cat"});
        QCOMPARE(f.events().last(), "correction_succeeded");
        // One correction, one entry: an unconfirmed one is in the history already.
        QCOMPARE(f.history, historyOn ? QStringList{"teh cat=>the cat/proofread"} : QStringList{});
    }

    // A correction not placed for its formatting, pressed for again on the same text: the kept
    // result comes back at no charge, the history holds it once, and each sentence says where it is
    // as the history stands at that press.
    void unplacedCorrectionRetried_data()
    {
        QTest::addColumn<bool>("historyOn");
        QTest::addColumn<QString>("between");
        QTest::addColumn<QStringList>("history");
        QTest::addColumn<QString>("said");
        const QStringList kept{"teh cat=>the cat/proofread"};
        const QString inHistory = sentence(Failure::formattingNotKept(Failure::Kept::history));
        const QString nowhere = sentence(Failure::formattingNotKept(Failure::Kept::nowhere));
        QTest::newRow("history on") << true << QString() << kept << inHistory;
        QTest::newRow("history off") << false << QString() << QStringList{} << nowhere;
        QTest::newRow("history turned off before the retry") << true << "off" << QStringList{} << nowhere;
        QTest::newRow("history cleared before the retry") << true << "cleared" << kept << inHistory;
    }
    void unplacedCorrectionRetried()
    {
        QFETCH(bool, historyOn);
        QFETCH(QString, between);
        Fixture f;
        f.historyOn = historyOn;
        f.target.applyResult = TextCorrectionApplicationResult::formattingNotKept;
        f.start();
        f.pressF8();
        f.settle();
        if (!between.isEmpty()) {
            f.history.clear();
            f.historyEntries.clear();
            f.historyOn = between != "off";
        }
        f.time.advance(1);
        f.pressF8();
        f.settle();

        QFETCH(QStringList, history);
        QFETCH(QString, said);
        QCOMPARE(f.provider.calls, 1);
        QCOMPARE(f.events().count("correction_failed"), 2);
        QCOMPARE(f.history, history);
        QCOMPARE(f.toast.calls.last(), "error:" + said);
    }

    // A renewal keeps the scope and the kept result; another server session drops it.
    void sessionScopeChangeDropsTheKeptResult()
    {
        Fixture f;
        f.target.applyResult = TextCorrectionApplicationResult::selectedTextChanged;
        f.start();
        f.pressF8();
        f.settle();
        QVERIFY(f.sessionChanged);

        f.sessionChanged(); // same scope: a renewed token of the same session
        f.target.applyResult = TextCorrectionApplicationResult::selectedTextChanged;
        f.pressF8();
        f.settle();
        QCOMPARE(f.provider.calls, 1);

        // Another session, then back: the kept result went with the change.
        f.scope = QStringLiteral("user-1:session-2");
        f.sessionChanged();
        f.scope = QStringLiteral("user-1:session-1");
        f.sessionChanged();
        f.target.applyResult = TextCorrectionApplicationResult::applied;
        f.pressF8();
        f.settle();
        QCOMPARE(f.provider.calls, 2);
    }

    void secondTriggerWhileRunningStartsNothing()
    {
        Fixture f;
        f.defaults.setString(QString(Preferences::correctionWritingMode.key), "contextual");
        f.target.captureDelay = 0.2;
        f.start();
        f.pressF8();
        f.defaults.setString(QString(Preferences::correctionWritingMode.key), "proofread");
        f.pressF8();
        QCOMPARE(f.events(), QStringList{"correction_started"});
        QCOMPARE(f.toast.calls, (QStringList{"processing:contextual", "processing:contextual"}));
        QCOMPARE(f.statuses, QList<CorrectionStatus>{CorrectionStatus::processing});

        f.settle();
        QCOMPARE(f.target.captures, 1);
        QCOMPARE(f.events(), (QStringList{"correction_started", "correction_succeeded"}));
    }

    void stoppingDuringCapture()
    {
        Fixture f;
        f.target.captureDelay = 0.5;
        f.start();
        f.pressF8();
        f.time.advance(0.1);
        f.service->stopMonitoring();
        f.settle();
        QCOMPARE(f.events(), (QStringList{"correction_started", "monitoring_stopped"}));
        QCOMPARE(f.toast.calls, (QStringList{"processing:proofread", "dismiss"}));
        QCOMPARE(f.statuses, (QList<CorrectionStatus>{CorrectionStatus::processing, CorrectionStatus::idle}));
        QVERIFY(f.announcer.announcements.isEmpty());
        QCOMPARE(f.provider.calls, 0);
        QVERIFY(!f.service->isCorrectionRunning());
    }

    void stoppingDuringRequest_data()
    {
        QTest::addColumn<bool>("requestFails");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("request returns") << false
                                         << QStringList{"correction_started", "monitoring_stopped", "correction_cancelled"};
        QTest::newRow("request fails") << true << QStringList{"correction_started", "monitoring_stopped"};
    }

    void stoppingDuringRequest()
    {
        QFETCH(bool, requestFails);
        Fixture f;
        f.provider.delay = 1;
        if (requestFails)
            f.provider.error = errorOf(NetworkError(URLErrorCode::timedOut));
        f.start();
        f.pressF8();
        test::drainEvents();
        QCOMPARE(f.provider.calls, 1);
        f.service->stopMonitoring();
        f.time.advance(1);
        test::drainEvents();
        QFETCH(QStringList, events);
        QCOMPARE(f.events(), events);
        QCOMPARE(f.toast.calls, (QStringList{"processing:proofread", "dismiss"}));
        QCOMPARE(f.statuses.last(), CorrectionStatus::idle);
        QVERIFY(f.announcer.announcements.isEmpty());
        QVERIFY(f.target.pasted.isEmpty());
    }

    // The application ending while a paid correction is put into its field (a SIGTERM): the record says
    // so, and the history keeps the correction to be copied.
    void endingWhileTheCorrectionIsPutInPlaceKeepsIt()
    {
        Fixture f;
        f.target.applyDelay = 5;
        f.start();
        f.pressF8();
        test::drainEvents();
        f.time.advance(1);
        test::drainEvents();
        QCOMPARE(f.provider.calls, 1);
        QVERIFY(f.target.pasted.isEmpty());
        f.service.reset();
        const Recorded *failed = f.last(QorvelDiagnosticEvent::correctionFailed);
        QVERIFY(failed && failed->details);
        QCOMPARE(failed->details->reason, QStringLiteral("interrupted"));
        QCOMPARE(f.history.size(), 1);
        QVERIFY(f.history.first().startsWith(QStringLiteral("teh cat=>the cat")));
    }

    // A run the pipeline drops by itself (the session changed) must not leave "processing" up.
    void pipelineDiscardDuringRequestClearsProcessing()
    {
        Fixture f;
        f.provider.delay = 1;
        f.start();
        f.pressF8();
        test::drainEvents();
        f.service->correctionPipeline().discardResumeState();
        f.settle();
        QCOMPARE(f.events(), (QStringList{"correction_started", "correction_cancelled"}));
        QCOMPARE(f.toast.calls, (QStringList{"processing:proofread", "dismiss"}));
        QCOMPARE(f.statuses, (QList<CorrectionStatus>{CorrectionStatus::processing, CorrectionStatus::idle}));
        QVERIFY(!f.service->isCorrectionRunning());
    }

    void partialFailureThroughThePipeline_data()
    {
        QTest::addColumn<std::optional<double>>("charge");
        QTest::addColumn<QString>("creditsPart");
        QTest::newRow("charged") << std::optional<double>(0.125) << " (0.250000 credits)";
        QTest::newRow("not charged") << std::optional<double>() << "";
    }

    void partialFailureThroughThePipeline()
    {
        QFETCH(std::optional<double>, charge);
        QFETCH(QString, creditsPart);
        Fixture f(8);
        f.target.captureResult = TextCorrectionCaptureResult::target(
            {QStringLiteral("teh one. teh two. teh three."), 42, {}, TextReplacementMode::selectedText});
        f.provider.charge = charge;
        f.provider.failAfter = 2;
        f.provider.error = errorOf(NetworkError(URLErrorCode::notConnectedToInternet));
        f.start();
        f.pressF8();
        f.settle();
        const QString expected = sentence(Failure::network(URLErrorCode::notConnectedToInternet))
            + " 2 completed sections" + creditsPart
            + " are kept temporarily. Retry the unchanged text now to reuse them without another charge.";
        QCOMPARE(f.toast.calls.last(), "error:" + expected);
        QCOMPARE(f.announcements(), QStringList{"Correction failed. " + expected});
        QCOMPARE(f.last(QorvelDiagnosticEvent::correctionFailed)->details->reason,
                 std::optional<QString>("partial_network_offline"));
        QCOMPARE(f.statuses.last(), CorrectionStatus::error);
    }
};

QTEST_MAIN(TestGlobalCorrectionService)
#include "tst_global_correction_service.moc"
