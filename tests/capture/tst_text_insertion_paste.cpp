#include "TextInsertionEngineFixture.h"

using namespace qorvel::test;

namespace {

// A rich field (its Copy offers `html` beside the text) that accessibility shows whole, and selects in.
void showsWhereItsWordsStand(Fixture &f, QByteArray html)
{
    f.editor.answer = [html](const QString &selected, int) {
        return PasteboardValues{{QStringLiteral("text/plain"), selected.toUtf8()}, {QStringLiteral("text/html"), html}};
    };
    f.ax.fieldTexts = [&f](const AXElement &) {
        return std::optional(AXFieldText{{{FakeAccessibility::element(f.field), 0, f.editor.text, true, {}}}, false});
    };
    f.ax.onSelect = [&f](const AXElement &, AXTextRange range) {
        f.editor.select(int(range.location), int(range.length));
        f.field->selectedRange = range;
        return true;
    };
}

} // namespace

// The engine's verification and paste-back, and the user's clipboard after late answers and planned restores.
class TextInsertionPasteTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A key the user types while the correction is verified may change the field after we looked at
    // it: the paste would replace it, so nothing is pasted, and the outcome says the user stopped it
    // (not that a selection changed: there may be none).
    void userTypingDuringVerificationStopsThePaste_data()
    {
        QTest::addColumn<bool>("fullField");
        QTest::addColumn<QString>("keys");
        QTest::newRow("selection") << false << "copy";
        QTest::newRow("whole field") << true << "selectAll copy right";
    }
    void userTypingDuringVerificationStopsThePaste()
    {
        QFETCH(bool, fullField);
        QFETCH(QString, keys);
        Fixture f;
        f.setField(QStringLiteral("teh cat"), 0, fullField ? 0 : 3, fullField ? Selection::empty : Selection::nonEmpty);
        const auto target = targetOf(f.capture());
        QVERIFY(!target.text.isEmpty());
        f.editor.keys.clear();
        f.poster.onPost = [&f](const QList<SyntheticKeyEvent> &events) {
            f.react(events);
            ++f.poster.userPresses; // typed right after our keys
        };
        QCOMPARE(f.apply(target, fullField ? QStringLiteral("the cat") : QStringLiteral("the")),
                 Result::interruptedByUser);
        QCOMPARE(f.editor.keys.join(u' '), keys);
        QVERIFY(!f.editor.pastedItem);
        QVERIFY(f.holdsUserClipboard());
    }

    // A key typed after the last check but before the paste's keys are posted is still seen: the
    // poster refuses the paste, nothing is replaced and the user's clipboard comes back.
    void userTypingJustBeforeThePasteStopsIt()
    {
        Fixture f;
        f.setField(QStringLiteral("teh cat"), 0, 0, Selection::empty);
        const auto target = targetOf(f.capture());
        QVERIFY(!target.text.isEmpty());
        f.editor.keys.clear();
        // Asked for right before each injection: once the correction waits in the clipboard, the
        // user presses a key.
        f.poster.heldNow = [&f]() -> QList<uint16_t> {
            if (f.pasteboard.string() == QStringLiteral("the cat"))
                ++f.poster.userPresses;
            return {};
        };
        QCOMPARE(f.apply(target, QStringLiteral("the cat")), Result::interruptedByUser);
        QCOMPARE(f.editor.keys.join(u' '), QStringLiteral("selectAll copy right"));
        QVERIFY(!f.editor.pastedItem);
        f.wait(1.0);
        QVERIFY(f.holdsUserClipboard());
    }

    // ---- Late answers and pending restores ----

    // The application answers the capture's Copies after the capture gave up (a loaded browser did,
    // 3.3 s after the keystroke, a GTK entry 8 s after): each owed answer is undone, however late. Any
    // write in the first moments is undone too (a manager copying the selection our keys made). A later
    // write by another program stays, and an owed answer after it is undone to it; a write by the
    // application once more than the Copies owed, or after the user did what copies there (a copy key,
    // a pointer button: their own Copy), is theirs and stays. A key that copies nothing changes nothing.
    void lateAnswerGuard_data()
    {
        QTest::addColumn<QList<double>>("answers"); // seconds after the capture, by the application
        QTest::addColumn<double>("otherProgram");   // seconds after the capture; negative: none
        QTest::addColumn<QString>("user");          // what the user did before the writes
        QTest::addColumn<QString>("left");          // what the clipboard holds in the end
        QTest::newRow("another program, 0.3 s after") << QList<double>{} << 0.3 << "" << "user";
        QTest::newRow("another program, 0.5 s after") << QList<double>{} << 0.5 << "" << "other";
        QTest::newRow("the application, 0.5 s after") << QList<double>{0.5} << -1.0 << "" << "user";
        QTest::newRow("the application, 8 s after") << QList<double>{8.0} << -1.0 << "" << "user";
        QTest::newRow("the application, ten minutes after") << QList<double>{600.0} << -1.0 << "" << "user";
        QTest::newRow("the application, both Copies late") << QList<double>{0.5, 2.0} << -1.0 << "" << "user";
        QTest::newRow("the application, once more than it owed") << QList<double>{0.5, 1.0, 1.5} << -1.0 << ""
                                                                  << "answer";
        QTest::newRow("another program, then the application") << QList<double>{2.0} << 1.0 << "" << "other";
        QTest::newRow("the application, after the user typed a letter") << QList<double>{1.0} << -1.0 << "typed"
                                                                         << "user";
        QTest::newRow("the application, after the user copied there") << QList<double>{1.0} << -1.0 << "copied"
                                                                        << "answer";
        QTest::newRow("the application, after the user copied elsewhere") << QList<double>{1.0} << -1.0
                                                                           << "copied elsewhere" << "user";
    }
    void lateAnswerGuard()
    {
        QFETCH(QList<double>, answers);
        QFETCH(double, otherProgram);
        QFETCH(QString, user);
        QFETCH(QString, left);
        Fixture f;
        f.setFieldThatNeverAnswersCopy();
        const auto result = f.capture();
        QCOMPARE(result.asFailure()->detail.reason, Reason::copyUnanswered);
        QCOMPARE(result.diagnostics().unansweredCopies, 2);
        QVERIFY(f.holdsUserClipboard());
        f.wait(0.01);
        if (user == QLatin1String("typed"))
            ++f.poster.userPresses;
        else if (user == QLatin1String("copied"))
            f.pasteboard.userActs(kEditorApplication, Pasteboard::UserAction::copy);
        else if (user == QLatin1String("copied elsewhere"))
            f.pasteboard.userActs(8, Pasteboard::UserAction::copy);

        const PasteboardValues answer = textItem(QStringLiteral("teh cat"));
        const PasteboardValues other = textItem(QStringLiteral("another program's"));
        QList<std::pair<double, bool>> writes; // when, and whether by the application
        for (double at : answers)
            writes.append({at, true});
        if (otherProgram >= 0)
            writes.append({otherProgram, false});
        std::sort(writes.begin(), writes.end());
        double now = 0;
        for (const auto &[at, byApplication] : writes) {
            f.wait(at - now);
            now = at;
            f.pasteboard.externalWrite(byApplication ? answer : other, byApplication);
        }
        f.wait(0.5);
        const PasteboardValues expected = left == QLatin1String("user") ? userClipboard()
                                          : left == QLatin1String("other") ? other
                                                                            : answer;
        QCOMPARE(f.pasteboard.item, std::optional<PasteboardValues>(expected));
    }

    // A manager that keeps the selections in step copies a late answer onto the clipboard on its next
    // look, after the answer was undone: that copy is undone too.
    void managersCopyOfALateAnswerIsUndone()
    {
        Fixture f;
        f.setFieldThatNeverAnswersCopy();
        QVERIFY(f.capture().asFailure());
        f.wait(8.0);
        f.pasteboard.externalWrite(textItem(QStringLiteral("teh cat")), true);
        f.wait(0.5);
        QVERIFY(f.holdsUserClipboard());
        f.pasteboard.externalWrite(textItem(QStringLiteral("teh cat")));
        f.wait(0.5);
        QVERIFY(f.holdsUserClipboard());
    }

    // The correction is cancelled (the application ends) while the field's application has not yet
    // answered our Copy: its answer, the field's text, comes after and is undone like any owed answer.
    // At the end of the application the answer is waited for, for a moment, since nothing would undo
    // it once we are gone; an answer that never comes holds the end no longer than that.
    void copyCancelledBeforeItsAnswer_data()
    {
        QTest::addColumn<double>("answer"); // seconds after the cancel; negative: never
        QTest::addColumn<bool>("ending");   // the application ends
        QTest::newRow("answered after the cancel") << 0.3 << false;
        QTest::newRow("answered as the application ends") << 0.5 << true;
        QTest::newRow("never answered as the application ends") << -1.0 << true;
    }
    void copyCancelledBeforeItsAnswer()
    {
        QFETCH(double, answer);
        QFETCH(bool, ending);
        Fixture f;
        f.setFieldThatNeverAnswersCopy();
        const CancelToken token = f.cancelOnceCopied();
        QVERIFY(f.capture(token).asFailure());
        QVERIFY(f.holdsUserClipboard());
        if (answer >= 0)
            f.later(answer, [&f] { f.pasteboard.externalWrite(textItem(QStringLiteral("teh cat")), true); });
        if (!ending) {
            f.wait(answer + 0.5);
            QVERIFY(f.holdsUserClipboard());
            return;
        }
        const double before = f.time.now();
        f.time.setAutoAdvance(true);
        QCoro::waitFor(f.engine.finishPendingWork());
        f.time.setAutoAdvance(false);
        const double ended = f.time.now() - before;
        // The application is gone: what comes now stays.
        f.wait(1.0);
        QVERIFY(f.holdsUserClipboard());
        QVERIFY2(ended <= 2.1, qPrintable(QString::number(ended)));
    }

    void nextCaptureStopsTheGuard()
    {
        Fixture f;
        f.setFieldThatNeverAnswersCopy();
        f.capture();
        f.editor.copyDelays = {0.01};
        f.field->selectedRange = AXTextRange{0, 0};
        QVERIFY(f.capture().isTarget());
        // A late answer to the first capture now belongs to nobody: it is left alone.
        f.pasteboard.externalWrite(textItem(QStringLiteral("late")));
        f.wait(0.1);
        QCOMPARE(f.pasteboard.string(), std::optional<QString>(QStringLiteral("late")));
    }

    // The application answers the verification's first Copy only after we retried it and pasted,
    // before the restore or after it: that answer is our own copy of the field, not the user's, and
    // the user's clipboard comes back.
    void lateCopyAnswerAfterThePaste_data()
    {
        QTest::addColumn<double>("answerAfter");
        QTest::newRow("before the restore") << 0.7;
        QTest::newRow("after the restore") << 1.5;
        QTest::newRow("seconds after the restore") << 4.0;
    }
    void lateCopyAnswerAfterThePaste()
    {
        QFETCH(double, answerAfter);
        Fixture f;
        f.setField(QStringLiteral("teh cat"), 0, 0, Selection::empty);
        // The capture's Copy, the verification's first (late) and its retry.
        f.editor.copyDelays = {0.01, answerAfter, 0.01};
        const auto target = targetOf(f.capture());
        QCOMPARE(f.apply(target, QStringLiteral("the cat")), Result::applied);
        QCOMPARE(f.editor.text, QStringLiteral("the cat"));
        QCOMPARE(f.editor.copies, 3);
        f.time.advanceTo(f.editor.copyTimes[1] + answerAfter + 0.5);
        QVERIFY(f.holdsUserClipboard());
        f.wait(6.0);
        QVERIFY(f.holdsUserClipboard());
    }

    // The capture took the answer to its retried Copy, its first one still owed; the verification's
    // Copies go unanswered too. All three answers come after the verification gave up: each is ours
    // to undo.
    void answersOwedByTheCaptureAndTheVerificationAreUndone()
    {
        Fixture f;
        f.setField(QStringLiteral("teh cat"), 0, 0, Selection::empty);
        f.editor.copyDelays = {std::nullopt, 0.01, std::nullopt, std::nullopt};
        const auto target = targetOf(f.capture());
        QCOMPARE(target.diagnostics.unansweredCopies, 1);
        QCOMPARE(f.apply(target, QStringLiteral("the cat")), Result::verificationCopyUnanswered);
        QCOMPARE(f.editor.copies, 4);
        QVERIFY(f.holdsUserClipboard());
        for (int answer = 0; answer < 3; ++answer) {
            f.wait(0.8);
            f.pasteboard.externalWrite(textItem(QStringLiteral("teh cat")), true);
        }
        f.wait(0.1);
        QVERIFY(f.holdsUserClipboard());
    }

    // After a correction, a copy the user makes in the field stays, whatever it holds, unless one of
    // our own Copies is still unanswered and this is its answer: the field's text as our Copy took
    // it. One unanswered Copy is answered once: a second such copy is the user's.
    void copyInTheFieldAfterACorrection_data()
    {
        QTest::addColumn<bool>("copyOwed");
        QTest::addColumn<QStringList>("copies");
        QTest::addColumn<QString>("kept"); // what the clipboard ends with; empty: the user's clipboard
        QTest::newRow("the corrected text") << false << QStringList{"the cat"} << "the cat";
        QTest::newRow("the corrected text, a Copy of ours unanswered") << true << QStringList{"the cat"} << "the cat";
        QTest::newRow("the old text") << false << QStringList{"teh cat"} << "teh cat";
        QTest::newRow("the old text, a Copy of ours unanswered") << true << QStringList{"teh cat"} << "";
        QTest::newRow("the old text twice, one Copy of ours unanswered")
            << true << QStringList{"teh cat", "teh cat"} << "teh cat";
    }
    void copyInTheFieldAfterACorrection()
    {
        QFETCH(bool, copyOwed);
        QFETCH(QStringList, copies);
        QFETCH(QString, kept);
        Fixture f;
        f.setField(QStringLiteral("teh cat"), 0, 0, Selection::empty);
        f.editor.copyDelays = copyOwed ? QList<std::optional<double>>{0.01, std::nullopt, 0.01}
                                       : QList<std::optional<double>>{0.01};
        QCOMPARE(f.apply(targetOf(f.capture()), QStringLiteral("the cat")), Result::applied);
        f.wait(1.0);
        QVERIFY(f.holdsUserClipboard());
        for (const QString &copy : copies) {
            f.pasteboard.externalWrite(textItem(copy), true);
            f.wait(0.3);
        }
        f.wait(1.0);
        if (kept.isEmpty())
            QVERIFY(f.holdsUserClipboard());
        else
            QCOMPARE(f.pasteboard.string(), std::optional<QString>(kept));
    }

    // Part of the user's clipboard could not be read (its owner never handed a type over): the
    // correction is pasted, and the outcome says that the clipboard was not kept whole.
    void clipboardNotKeptWholeIsTold_data()
    {
        QTest::addColumn<QString>("lost");
        QTest::addColumn<Result>("result");
        QTest::newRow("kept whole") << "" << Result::applied;
        QTest::newRow("the image lost at the capture") << "capture" << Result::appliedClipboardImageLost;
        QTest::newRow("the image lost at the verification") << "verification" << Result::appliedClipboardImageLost;
    }
    void clipboardNotKeptWholeIsTold()
    {
        QFETCH(QString, lost);
        QFETCH(Result, result);
        Fixture f;
        f.setField(QStringLiteral("teh cat"), 0, 0, Selection::empty);
        if (lost == QLatin1String("capture"))
            f.pasteboard.unanswered = {QStringLiteral("image/png")};
        const auto target = targetOf(f.capture());
        if (lost == QLatin1String("verification")) {
            f.pasteboard.externalWrite(userClipboard());
            f.pasteboard.unanswered = {QStringLiteral("image/png")};
        }
        QCOMPARE(f.apply(target, QStringLiteral("the cat")), result);
        QCOMPARE(f.editor.text, QStringLiteral("the cat"));
        f.wait(1.0);
        QCOMPARE(f.pasteboard.peek(QStringLiteral("text/plain")), std::optional<QByteArray>("the user's clipboard"));
        QCOMPARE(f.pasteboard.types().contains(QStringLiteral("image/png")), lost.isEmpty());
    }

    // ---- Paste-back ----

    void pasteReplacesSelectionAndRestoresLater()
    {
        Fixture f;
        f.setField(QStringLiteral("I saw teh cat"), 6, 3, Selection::nonEmpty);
        const auto target = targetOf(f.capture());
        QCOMPARE(target.text, QStringLiteral("teh"));

        QCOMPARE(f.apply(target, QStringLiteral("the")), Result::applied);
        QCOMPARE(f.editor.text, QStringLiteral("I saw the cat"));
        QCOMPARE(f.editor.keys, (QStringList{"copy", "copy", "paste"}));
        // The paste item: text, a UUID marker, and the two clipboard-manager hints with empty data.
        const PasteboardValues item = *f.editor.pastedItem;
        auto value = [&](const QString &type) -> std::optional<QByteArray> {
            for (const auto &[t, bytes] : item)
                if (t == type)
                    return bytes;
            return std::nullopt;
        };
        QCOMPARE(value(QStringLiteral("text/plain")), QByteArrayLiteral("the"));
        QVERIFY(!QUuid::fromString(QString::fromUtf8(*value(TextInsertionEngine::transientPasteboardType()))).isNull());
        QCOMPARE(value(QStringLiteral("org.nspasteboard.TransientType")), QByteArray(""));
        QCOMPARE(value(QStringLiteral("org.nspasteboard.AutoGeneratedType")), QByteArray(""));

        QVERIFY(f.engine.hasPendingRestore());
        QVERIFY(!f.holdsUserClipboard());
        f.wait(0.5);
        QVERIFY(!f.engine.hasPendingRestore());
        QVERIFY(f.holdsUserClipboard());
    }

    void keystrokesWaitForAStillHeldTriggerKey()
    {
        // The trigger's modifier is still down when Copy and Paste are due: both wait for its release.
        Fixture f;
        f.setField(QStringLiteral("I saw teh cat"), 6, 3, Selection::nonEmpty);
        double releaseAt = f.time.now() + 0.1;
        f.poster.heldNow = [&] { return f.time.now() < releaseAt ? QList<uint16_t>{ModifierKey::shift} : QList<uint16_t>{}; };
        const auto target = targetOf(f.capture());
        QCOMPARE(target.text, QStringLiteral("teh"));
        QVERIFY(f.poster.heldQueries > 1);
        releaseAt = f.time.now() + 0.1;
        QCOMPARE(f.apply(target, QStringLiteral("the")), Result::applied);
        QCOMPARE(f.editor.text, QStringLiteral("I saw the cat"));
    }

    void restoreDelay_data()
    {
        QTest::addColumn<double>("captureAnswer");
        QTest::addColumn<double>("verificationAnswer");
        QTest::addColumn<double>("delay");
        QTest::newRow("fast answers") << 0.01 << 0.01 << 0.2;
        QTest::newRow("2.5 x the slowest of both") << 0.1 << 0.3 << 0.75;
        QTest::newRow("at most 1 s") << 0.45 << 0.01 << 1.0;
    }
    void restoreDelay()
    {
        QFETCH(double, captureAnswer);
        QFETCH(double, verificationAnswer);
        QFETCH(double, delay);
        Fixture f;
        f.setField(QStringLiteral("teh"), 0, 3, Selection::nonEmpty);
        f.editor.copyDelays = {captureAnswer, verificationAnswer};
        const auto target = targetOf(f.capture());
        QCOMPARE(f.apply(target, QStringLiteral("the")), Result::applied);
        const double restoreAt = f.editor.pastedAt + TextInsertionEngine::pastePause + delay;
        f.time.advanceTo(restoreAt - 0.01);
        QVERIFY(!f.holdsUserClipboard());
        f.time.advanceTo(restoreAt + 0.015); // answer times are measured in 5 ms polls
        QVERIFY(f.holdsUserClipboard());
    }

    void verificationAnsweredOnSecondTry()
    {
        Fixture f;
        f.setField(QStringLiteral("teh"), 0, 3, Selection::nonEmpty);
        // Capture answers; the first verification Copy is never answered, the second is.
        f.editor.copyDelays = {0.01, std::nullopt, 0.01};
        const auto target = targetOf(f.capture());
        QCOMPARE(f.apply(target, QStringLiteral("the")), Result::applied);
        QCOMPARE(f.editor.copyTimes.size(), 3);
        const double drained = f.editor.pastedAt - (f.editor.copyTimes[2] + 0.01);
        QVERIFY2(drained >= 0.145 && drained < 0.16, qPrintable(QString::number(drained)));
        const double pasted = f.editor.pastedAt + TextInsertionEngine::pastePause;
        f.time.advanceTo(pasted + 0.45);
        QVERIFY(!f.holdsUserClipboard()); // at least 0.5 s after an unanswered copy
        f.time.advanceTo(pasted + 0.51);
        QVERIFY(f.holdsUserClipboard());
    }

    void refusedPaste_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("fullField");
        QTest::addColumn<Result>("result");
        QTest::addColumn<QString>("verificationKeys");
        QTest::newRow("selection changed") << "edit" << false << Result::selectedTextChanged << "copy";
        QTest::newRow("field edited") << "edit" << true << Result::selectedTextChanged
                                      << "selectAll copy right selectAll copy right";
        QTest::newRow("verification unanswered") << "silent" << false << Result::verificationCopyUnanswered
                                                 << "copy copy";
        QTest::newRow("switched while verifying") << "switch" << true << Result::applicationChanged
                                                  << "selectAll copy right";
    }
    void refusedPaste()
    {
        QFETCH(QString, change);
        QFETCH(bool, fullField);
        QFETCH(Result, result);
        QFETCH(QString, verificationKeys);
        Fixture f;
        if (fullField)
            f.setField(QStringLiteral("teh cat"), 0, 0, Selection::empty);
        else
            f.setField(QStringLiteral("teh cat"), 0, 3, Selection::nonEmpty);
        const auto target = targetOf(f.capture());
        QVERIFY(!target.text.isEmpty());
        f.editor.keys.clear();
        if (change == QLatin1String("edit"))
            f.editor.text = QStringLiteral("ten cat");
        else if (change == QLatin1String("silent"))
            f.editor.copyDelays = {std::nullopt};
        else
            f.poster.onPost = [&f](const QList<SyntheticKeyEvent> &events) {
                f.react(events);
                f.workspace.frontmost->processIdentifier = 9;
            };

        QCOMPARE(f.apply(target, QStringLiteral("the cat")), result);
        QCOMPARE(f.editor.keys.join(u' '), verificationKeys);
        QVERIFY(!f.editor.pastedItem);
        QVERIFY(f.holdsUserClipboard());
        QVERIFY(!f.engine.hasPendingRestore());
        if (change == QLatin1String("silent")) { // the late-answer guard runs after the refusal
            f.pasteboard.externalWrite(textItem(QStringLiteral("teh")));
            f.wait(0.05);
            QVERIFY(f.holdsUserClipboard());
        }
    }

    void switchedBeforeVerifyingSendsNothing()
    {
        Fixture f;
        f.setField(QStringLiteral("teh"), 0, 3, Selection::nonEmpty);
        const auto target = targetOf(f.capture());
        f.workspace.frontmost->processIdentifier = 9;
        const int posts = int(f.poster.posts.size());
        const qint64 count = f.pasteboard.changeCount();
        QCOMPARE(f.apply(target, QStringLiteral("the")), Result::applicationChanged);
        QCOMPARE(f.poster.posts.size(), posts);
        QCOMPARE(f.pasteboard.changeCount(), count);
    }

    void pasteNotSentRestoresAtOnce_data()
    {
        QTest::addColumn<QString>("why");
        QTest::addColumn<Result>("result");
        QTest::newRow("no key for Paste on this layout") << "layout" << Result::pasteFailed;
        QTest::newRow("cancelled before the paste") << "cancel" << Result::pasteFailed;
    }
    void pasteNotSentRestoresAtOnce()
    {
        QFETCH(QString, why);
        QFETCH(Result, result);
        Fixture f;
        f.setField(QStringLiteral("teh cat"), 0, 0, Selection::empty);
        const auto target = targetOf(f.capture());
        f.editor.keys.clear();
        CancelToken token;
        if (why == QLatin1String("layout")) {
            f.physical = PhysicalKeyboardLayout::automatic;
            f.layout.current = KeyboardLayoutData{QStringLiteral("xkb.test"),
                                                  {{{0, QStringLiteral("a")}, {8, QStringLiteral("c")}}}};
        } else {
            // The verification's first Copy goes unanswered, the second is answered; the task is
            // cancelled while the paste waits for the first answer.
            f.editor.copyDelays = {0.01, std::nullopt, 0.01};
            f.poster.onPost = [&](const QList<SyntheticKeyEvent> &events) {
                f.react(events);
                if (f.editor.copies == 3)
                    f.later(0.05, [&token] { token.cancel(); });
            };
        }
        QCOMPARE(f.apply(target, QStringLiteral("the cat"), token), result);
        QVERIFY(!f.editor.keys.contains(QStringLiteral("paste")));
        QCOMPARE(f.editor.keys.last(), QStringLiteral("right"));
        QVERIFY(f.holdsUserClipboard());
        QVERIFY(!f.engine.hasPendingRestore());
        if (why == QLatin1String("cancel")) {
            QCOMPARE(f.editor.keys.join(u' '), QStringLiteral("selectAll copy right selectAll copy right"));
            f.pasteboard.externalWrite(textItem(QStringLiteral("teh cat"))); // the late answer
            f.wait(0.05);
            QVERIFY(f.holdsUserClipboard());
        }
    }

    void pastedButAnotherApplicationInFront()
    {
        Fixture f;
        f.setField(QStringLiteral("teh"), 0, 3, Selection::nonEmpty);
        const auto target = targetOf(f.capture());
        f.poster.onPost = [&f](const QList<SyntheticKeyEvent> &events) {
            f.react(events);
            if (f.editor.pastedItem)
                f.workspace.frontmost->processIdentifier = 9;
        };
        QCOMPARE(f.apply(target, QStringLiteral("the")), Result::applicationChanged);
        QVERIFY(f.engine.hasPendingRestore());
        f.wait(0.5);
        QVERIFY(f.holdsUserClipboard());
    }

    void userCopyDuringRestoreDelayIsKept()
    {
        Fixture f;
        f.setField(QStringLiteral("teh"), 0, 3, Selection::nonEmpty);
        QCOMPARE(f.apply(targetOf(f.capture()), QStringLiteral("the")), Result::applied);
        f.pasteboard.externalWrite(textItem(QStringLiteral("copied meanwhile")));
        f.wait(1.5);
        QCOMPARE(f.pasteboard.string(), QStringLiteral("copied meanwhile"));
    }

    void pendingRestoreRunsBeforeTheNextSnapshot()
    {
        Fixture f;
        f.setField(QStringLiteral("teh"), 0, 3, Selection::nonEmpty);
        QCOMPARE(f.apply(targetOf(f.capture()), QStringLiteral("the")), Result::applied);
        QVERIFY(f.engine.hasPendingRestore());
        // The next correction starts at once: its capture snapshots the user's clipboard, not ours.
        f.editor.select(0, 3);
        QVERIFY(f.capture().isTarget());
        QVERIFY(!f.engine.hasPendingRestore());
        QVERIFY(f.holdsUserClipboard());
    }

    void canonicallyEquivalentVerificationPastes()
    {
        Fixture f;
        f.setField(QStringLiteral("caf\u00e9 teh"), 0, 8, Selection::nonEmpty);
        const auto target = targetOf(f.capture());
        f.editor.answer = [](const QString &, int) { return textItem(QStringLiteral("cafe\u0301 teh")); };
        QCOMPARE(f.apply(target, QStringLiteral("caf\u00e9 the")), Result::applied);
    }

    // A field that offered rich text when it was copied gets it back with only the corrected words
    // changed, beside the plain correction; one run of plain text gets plain text; formatting the
    // words cannot be placed in is left alone, nothing sent, and the user is told.
    void richFieldKeepsItsFormatting_data()
    {
        QTest::addColumn<bool>("wholeField");
        QTest::addColumn<QString>("html");
        QTest::addColumn<Result>("result");
        QTest::addColumn<OptString>("pastedHtml");
        QTest::newRow("whole field, paragraphs and bold")
            << true << "<p><b>Teh</b> cat</p><p>sat on teh mat</p>" << Result::applied
            << OptString("<p><b>The</b> cat</p><p>sat on the mat</p>");
        QTest::newRow("selection, one plain run") << false << "<span>teh</span>" << Result::applied << OptString();
        QTest::newRow("whole field, a word split by its formatting")
            << true << "<p><b>Te</b>h cat</p><p>sat on teh mat</p>" << Result::formattingNotKept << OptString();
    }
    void richFieldKeepsItsFormatting()
    {
        QFETCH(bool, wholeField);
        QFETCH(QString, html);
        QFETCH(Result, result);
        QFETCH(OptString, pastedHtml);
        Fixture f;
        if (wholeField)
            f.setField(QStringLiteral("Teh cat\n\nsat on teh mat"), 0, 0, Selection::empty);
        else
            f.setField(QStringLiteral("Teh cat\n\nsat on teh mat"), 16, 3, Selection::nonEmpty);
        f.editor.answer = [html](const QString &selected, int) {
            return PasteboardValues{{QStringLiteral("text/plain"), selected.toUtf8()},
                                    {QStringLiteral("text/html"), html.toUtf8()}};
        };
        const auto target = targetOf(f.capture());
        QVERIFY(target.richContent);
        QCOMPARE(target.richContent->html, OptString(html));
        const QStringList captureKeys = f.editor.keys;

        const QString corrected = wholeField ? QStringLiteral("The cat\n\nsat on the mat") : QStringLiteral("the");
        QCOMPARE(f.apply(target, corrected), result);
        if (result != Result::applied) {
            QCOMPARE(f.editor.keys, captureKeys);
            QVERIFY(f.holdsUserClipboard());
            QCOMPARE(f.editor.text, QStringLiteral("Teh cat\n\nsat on teh mat"));
            QVERIFY(TextCorrectionApplicationResults::userMessage(result));
            return;
        }
        OptString offeredHtml;
        QByteArray plain;
        for (const auto &[type, bytes] : *f.editor.pastedItem) {
            if (type == QLatin1String("text/html"))
                offeredHtml = QString::fromUtf8(bytes);
            if (type == QLatin1String("text/plain"))
                plain = bytes;
        }
        QCOMPARE(offeredHtml, pastedHtml);
        QCOMPARE(plain, corrected.toUtf8());
    }

    // A rich field that accessibility shows whole is corrected where its words stand: the changed
    // letters selected and pasted over as plain text, last first, one keystroke each; no verification
    // Copy, and the user's clipboard back afterwards.
    void richFieldIsCorrectedWhereItsWordsStand()
    {
        Fixture f;
        f.setField(QStringLiteral("Teh cat\n\nsat on teh mat"), 0, 0, Selection::empty);
        showsWhereItsWordsStand(f, QByteArrayLiteral("<p><b>Teh</b> cat</p><p>sat on teh mat</p>"));
        const auto target = targetOf(f.capture());
        QVERIFY(target.inPlace);
        const QStringList captureKeys = f.editor.keys;
        QCOMPARE(f.apply(target, QStringLiteral("The cat\n\nsat on the mat")), Result::applied);
        QCOMPARE(f.editor.text, QStringLiteral("The cat\n\nsat on the mat"));
        QCOMPARE(f.editor.keys, captureKeys + QStringList({QStringLiteral("paste"), QStringLiteral("paste")}));
        QCOMPARE(pastedText(f.editor.pastedItem)->second, QStringLiteral("he"));
        f.wait(5);
        QVERIFY(f.holdsUserClipboard());
    }

    // A manager that keeps the selections in step copies the capture's selection onto the clipboard a
    // moment after the capture put the user's content back, before the correction comes: that copy is
    // ours, and the user's content is what is there after the correction.
    void aManagersCopyOfTheCaptureIsNotTakenForTheUserClipboard_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("pasted whole") << false;
        QTest::newRow("where its words stand") << true;
    }
    void aManagersCopyOfTheCaptureIsNotTakenForTheUserClipboard()
    {
        QFETCH(bool, inPlace);
        Fixture f;
        f.setField(QStringLiteral("Teh cat"), 0, 0, Selection::empty);
        if (inPlace)
            showsWhereItsWordsStand(f, QByteArrayLiteral("<p><b>Teh</b> cat</p>"));
        const auto target = targetOf(f.capture());
        QCOMPARE(bool(target.inPlace), inPlace);
        f.pasteboard.externalWrite(textItem(QStringLiteral("Teh cat")));
        QCOMPARE(f.apply(target, QStringLiteral("The cat")), Result::applied);
        QCOMPARE(f.editor.text, QStringLiteral("The cat"));
        f.wait(6);
        QVERIFY(f.holdsUserClipboard());
    }

    // A rich field whose application refuses the first change where its words stand (Chromium cannot
    // select past some emoji sequences) gets its own rich text pasted back instead.
    void richFieldRefusingTheFirstChangeTakesItsRichText()
    {
        Fixture f;
        f.setField(QStringLiteral("Teh cat"), 0, 0, Selection::empty);
        f.editor.answer = [](const QString &selected, int) {
            return PasteboardValues{{QStringLiteral("text/plain"), selected.toUtf8()},
                                    {QStringLiteral("text/html"), QByteArrayLiteral("<p><b>Teh</b> cat</p>")}};
        };
        f.ax.fieldTexts = [&f](const AXElement &) {
            return std::optional(AXFieldText{{{FakeAccessibility::element(f.field), 0, f.editor.text, true, {}}}, false});
        };
        f.ax.onSelect = [](const AXElement &, AXTextRange) { return false; };
        const auto target = targetOf(f.capture());
        QVERIFY(target.inPlace);
        QCOMPARE(f.apply(target, QStringLiteral("The cat")), Result::applied);
        QCOMPARE(f.editor.text, QStringLiteral("The cat"));
        QVERIFY(f.editor.pastedItem);
        const PasteboardValues &item = *f.editor.pastedItem;
        const auto html = std::find_if(item.cbegin(), item.cend(),
                                       [](const auto &value) { return value.first == QLatin1String("text/html"); });
        QVERIFY(html != item.cend());
        QVERIFY(html->second.contains("<b>The</b>"));
    }

    // A rich field that can be corrected neither where its words stand (accessibility does not show
    // it) nor by its own rich text (which does not read as the copy) is refused before the text is
    // sent anywhere: nothing is charged.
    void richFieldThatWouldLoseItsFormattingIsRefusedBeforeSending()
    {
        Fixture f;
        f.setField(QStringLiteral("teh cat"), 0, 0, Selection::empty);
        f.editor.answer = [](const QString &selected, int) {
            return PasteboardValues{{QStringLiteral("text/plain"), selected.toUtf8()},
                                    {QStringLiteral("text/html"), QByteArrayLiteral("<p><b>another</b> text</p>")}};
        };
        const TextCorrectionCaptureResult result = f.capture();
        QVERIFY(!result.isTarget());
        QCOMPARE(result.asFailure()->kind, Kind::formattingAtRisk);
        QCOMPARE(result.asFailure()->detail.reason, Reason::formattingNotKept);
        QVERIFY(f.holdsUserClipboard());
    }
};

QTEST_GUILESS_MAIN(TextInsertionPasteTest)
#include "tst_text_insertion_paste.moc"
