#include "TextInsertionEngineFixture.h"

using namespace qorvel::test;

// The engine's results and its capture: what it refuses before copying, and what it takes from the copies.
class TextInsertionEngineTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // ---- Result values ----

    void reasons_data()
    {
        QTest::addColumn<Reason>("reason");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<Kind>("kind");
        QTest::newRow("no front") << Reason::noFrontmostApplication << "no_frontmost_application" << Kind::noTextTarget;
        QTest::newRow("focus") << Reason::focusUnavailable << "focus_unavailable" << Kind::noTextTarget;
        QTest::newRow("secure") << Reason::secureField << "secure_field" << Kind::secureTextField;
        QTest::newRow("refused") << Reason::fullFieldRefused << "full_field_refused" << Kind::noTextTarget;
        QTest::newRow("terminal") << Reason::terminal << "terminal" << Kind::terminalRequiresSelection;
        QTest::newRow("unanswered") << Reason::copyUnanswered << "copy_unanswered" << Kind::copyUnanswered;
        QTest::newRow("empty") << Reason::copyEmpty << "copy_empty" << Kind::noTextTarget;
        QTest::newRow("too long") << Reason::textTooLong << "text_too_long" << Kind::automaticTextTooLong;
        QTest::newRow("terminal line break") << Reason::terminalLineBreak << "terminal_line_break"
                                             << Kind::terminalLineBreak;
        QTest::newRow("terminal paste unknown") << Reason::terminalPasteUnsupported << "terminal_paste_unsupported"
                                                << Kind::terminalPasteUnsupported;
        QTest::newRow("application restart") << Reason::accessibilityRestartRequired << "accessibility_restart_required"
                                             << Kind::applicationRestartRequired;
        QTest::newRow("keyboard layout") << Reason::keyboardLayoutUnsupported << "keyboard_layout_unsupported"
                                         << Kind::keyboardLayoutUnsupported;
    }
    void reasons()
    {
        QFETCH(Reason, reason);
        QFETCH(QString, raw);
        QFETCH(Kind, kind);
        QCOMPARE(TextCaptureFailureReasons::rawValue(reason), raw);
        QCOMPARE(TextCaptureFailureReasons::fromRawValue(raw), reason);
        QCOMPARE(TextCaptureFailureReasons::kind(reason), kind);
        QCOMPARE(TextCaptureFailureReasons::fromRawValue(raw.toUpper()), std::nullopt);
        if (raw.contains(u'_'))
            QCOMPARE(TextCaptureFailureReasons::fromRawValue(QString(raw).replace(u'_', u'-')), std::nullopt);
    }

    void resultTexts()
    {
        QCOMPARE(TextCorrectionCaptureFailures::userMessage(Kind::terminalRequiresSelection),
                 QStringLiteral("In a terminal, select the text to correct, then try again."));
        QCOMPARE(TextCorrectionCaptureFailures::userMessage(Kind::applicationRestartRequired),
                 QStringLiteral("This app was opened before accessibility was turned on, so Qorvel cannot see its text "
                                "fields. Quit and reopen it, or select the text to correct, then try again."));
        QCOMPARE(TextCorrectionCaptureFailures::userMessage(Kind::keyboardLayoutUnsupported),
                 QStringLiteral("Your keyboard layout has no Latin letters, so apps do not take Qorvel's Copy and "
                                "Paste keys. Add a Latin layout such as English (US), then try again."));
        QCOMPARE(TextCorrectionCaptureFailures::userMessage(Kind::copyUnanswered),
                 QStringLiteral("The app did not hand over your text in time. Try again."));
        QCOMPARE(TextCorrectionApplicationResults::userMessage(Result::applied), std::nullopt);
        QCOMPARE(TextCorrectionApplicationResults::diagnosticReason(Result::applied), std::nullopt);
        QCOMPARE(TextCorrectionApplicationResults::diagnosticReason(Result::selectedTextChanged),
                 QStringLiteral("verification_text_differs"));
        QCOMPARE(TextCorrectionApplicationResults::userMessage(Result::verificationCopyUnanswered),
                 QStringLiteral("Not pasted: the app did not confirm your text in time. Try again, your correction is kept."));
        QCOMPARE(TextCorrectionApplicationResults::diagnosticReason(Result::pasteFailed), QStringLiteral("paste_failed"));
        // Sent but not confirmed is no success.
        QVERIFY(!TextCorrectionApplicationResults::isPasted(Result::pasteUnconfirmed));
        QCOMPARE(TextCorrectionApplicationResults::diagnosticReason(Result::pasteUnconfirmed),
                 QStringLiteral("paste_unconfirmed"));
        // A terminal's paste is a success that says where it went; its refusals keep the correction.
        QVERIFY(TextCorrectionApplicationResults::isPasted(Result::insertedAtCursor));
        QCOMPARE(TextCorrectionApplicationResults::diagnosticReason(Result::insertedAtCursor), std::nullopt);
        QCOMPARE(TextCorrectionApplicationResults::successNotice(Result::insertedAtCursor),
                 QStringLiteral("Pasted at the terminal's cursor: a terminal cannot replace the selected text."));
        QCOMPARE(TextCorrectionApplicationResults::successNotice(Result::applied), std::nullopt);
        // Pasted, but the user's clipboard could not be put back whole: a success that says so.
        QVERIFY(TextCorrectionApplicationResults::isPasted(Result::appliedClipboardIncomplete));
        QCOMPARE(TextCorrectionApplicationResults::userMessage(Result::appliedClipboardIncomplete), std::nullopt);
        QCOMPARE(TextCorrectionApplicationResults::successNotice(Result::appliedClipboardIncomplete),
                 UserFacingErrorCatalog::correctionNotice(UserFacingErrorCatalog::CorrectionNotice::clipboardNotKeptWhole));
        QCOMPARE(UserFacingErrorCatalog::correctionNotice(UserFacingErrorCatalog::CorrectionNotice::clipboardNotKeptWhole),
                 QStringLiteral("Part of your clipboard could not be read from the app it came from and was not put "
                                "back. Copy it again before you paste it."));
        QVERIFY(!TextCorrectionApplicationResults::isPasted(Result::terminalLineBreak));
        QCOMPARE(TextCorrectionApplicationResults::diagnosticReason(Result::terminalLineBreak),
                 QStringLiteral("terminal_line_break"));
        QCOMPARE(TextCorrectionApplicationResults::userMessage(Result::terminalLineBreak),
                 QStringLiteral("A terminal could run a line break as a command. "
                                "Select text on one line, then try again."));
        QCOMPARE(TextCorrectionApplicationResults::diagnosticReason(Result::terminalPasteUnsupported),
                 QStringLiteral("terminal_paste_unsupported"));
        QCOMPARE(TextCorrectionApplicationResults::userMessage(Result::terminalPasteUnsupported),
                 QStringLiteral("Qorvel cannot paste safely into this terminal. "
                                "Correct the text in another application."));

        // Formatting the corrected words cannot be placed in is kept, and the user told.
        QVERIFY(!TextCorrectionApplicationResults::isPasted(Result::formattingNotKept));
        QCOMPARE(TextCorrectionApplicationResults::diagnosticReason(Result::formattingNotKept),
                 QStringLiteral("formatting_not_kept"));

        QCOMPARE(selectionLabel(Selection::nonEmpty), QStringLiteral("selected"));
        QCOMPARE(selectionLabel(Selection::empty), QStringLiteral("empty"));
        QCOMPARE(selectionLabel(Selection::unknown), QStringLiteral("unknown"));
        TextCorrectionTarget target;
        target.replacementMode = TextReplacementMode::fullText;
        QCOMPARE(target.captureMode(), QStringLiteral("full_field"));
        target.replacementMode = TextReplacementMode::selectedText;
        QCOMPARE(target.captureMode(), QStringLiteral("selection"));
    }

    void noteCopiesDiagnostics_data()
    {
        QTest::addColumn<double>("slowest");
        QTest::addColumn<OptMs>("copyMS");
        QTest::newRow("never waited") << 0.0 << OptMs();
        QTest::newRow("rounds up") << 0.0126 << OptMs(13);
        QTest::newRow("rounds down") << 0.0124 << OptMs(12);
    }
    void noteCopiesDiagnostics()
    {
        QFETCH(double, slowest);
        QFETCH(OptMs, copyMS);
        QorvelDiagnosticDetails details;
        details.reason = QStringLiteral("kept");
        details.copyMS = 999;
        noteCaptureDiagnostics(details, {QStringLiteral("selected"), true, 0, slowest});
        QCOMPARE(details.copyMS, copyMS);
        QCOMPARE(details.unansweredCopies, std::optional<qint64>(0));
        QCOMPARE(details.selectionInfo, QStringLiteral("selected"));
        QCOMPARE(details.chromium, true);
        QCOMPARE(details.reason, QStringLiteral("kept"));
    }

    void targetGuard_data()
    {
        QTest::addColumn<OptPid>("current");
        QTest::addColumn<OptString>("copy");
        QTest::addColumn<Invalidation>("expected");
        const QString captured = QStringLiteral("caf\u00e9 ok");
        QTest::newRow("same") << OptPid(kPid) << OptString(captured) << Invalidation();
        QTest::newRow("decomposed accent is the same text") << OptPid(kPid) << OptString(QStringLiteral("cafe\u0301 ok")) << Invalidation();
        QTest::newRow("trailing space differs") << OptPid(kPid) << OptString(captured + u' ')
                                                << Invalidation(CorrectionTargetGuard::InvalidationReason::selectedTextChanged);
        QTest::newRow("letter case differs") << OptPid(kPid) << OptString(QStringLiteral("Caf\u00e9 ok"))
                                             << Invalidation(CorrectionTargetGuard::InvalidationReason::selectedTextChanged);
        QTest::newRow("no copy") << OptPid(kPid) << OptString()
                                 << Invalidation(CorrectionTargetGuard::InvalidationReason::verificationCopyUnanswered);
        QTest::newRow("other app wins over no copy") << OptPid(1) << OptString()
                                                     << Invalidation(CorrectionTargetGuard::InvalidationReason::applicationChanged);
        QTest::newRow("no app") << OptPid() << OptString(captured)
                                << Invalidation(CorrectionTargetGuard::InvalidationReason::applicationChanged);
    }
    void targetGuard()
    {
        QFETCH(OptPid, current);
        QFETCH(OptString, copy);
        QFETCH(Invalidation, expected);
        QCOMPARE(CorrectionTargetGuard::invalidationReason(kPid, current, QStringLiteral("caf\u00e9 ok"), copy), expected);
    }

    // ---- Capture exits before any copy: no keystroke, the clipboard untouched ----

    void refusedBeforeCopying_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<Reason>("reason");
        QTest::addColumn<bool>("hasBundle");
        QTest::newRow("nothing in front") << "none" << Reason::noFrontmostApplication << false;
        QTest::newRow("Qorvel in front") << "own" << Reason::noFrontmostApplication << false;
        QTest::newRow("cancelled") << "cancelled" << Reason::focusUnavailable << true;
        QTest::newRow("application does not answer") << "hung" << Reason::focusUnavailable << true;
        QTest::newRow("switched during the inspection") << "switched" << Reason::focusUnavailable << true;
        QTest::newRow("password field") << "password" << Reason::secureField << true;
        QTest::newRow("another program holds the keyboard") << "grabbed" << Reason::secureField << true;
        QTest::newRow("terminal, nothing selected") << "terminal" << Reason::terminal << true;
        QTest::newRow("file manager, nothing selected") << "files" << Reason::fullFieldRefused << true;
        // "ru" alone: no key types "c" with Control, so no application would copy; not "place the cursor".
        QTest::newRow("layout without Latin letters") << "cyrillic" << Reason::keyboardLayoutUnsupported << true;
    }
    void refusedBeforeCopying()
    {
        QFETCH(QString, situation);
        QFETCH(Reason, reason);
        QFETCH(bool, hasBundle);
        const QString bundle = situation == QLatin1String("terminal") ? QStringLiteral("org.gnome.Terminal")
            : situation == QLatin1String("files")                     ? QStringLiteral("org.gnome.Nautilus")
                                                                       : QStringLiteral("org.example.Editor");
        Fixture f(bundle);
        f.setField(QStringLiteral("teh text"), 8, 0, Selection::empty);
        CancelToken token;
        if (situation == QLatin1String("none"))
            f.workspace.frontmost.reset();
        else if (situation == QLatin1String("own"))
            f.workspace.frontmost->processIdentifier = kOwnPid;
        else if (situation == QLatin1String("cancelled"))
            token.cancel();
        else if (situation == QLatin1String("hung"))
            f.field->hung = true;
        else if (situation == QLatin1String("switched")) {
            f.ax.callCost = 0.001;
            f.ax.advanceClock = [&f](double) { f.workspace.frontmost->processIdentifier = 9; };
        } else if (situation == QLatin1String("password"))
            f.focus(QStringLiteral("AXSecureTextField"));
        else if (situation == QLatin1String("grabbed"))
            f.secureInput.active = true;
        else if (situation == QLatin1String("cyrillic")) {
            f.physical = PhysicalKeyboardLayout::automatic;
            f.layout.current = KeyboardLayoutData{
                QStringLiteral("xkb.ru"), {{{0, QStringLiteral("ф")}, {8, QStringLiteral("с")}, {9, QStringLiteral("м")}}}};
            f.layout.asciiCapable = KeyboardLayoutData{
                QStringLiteral("xkb.us"), {{{0, QStringLiteral("a")}, {8, QStringLiteral("c")}, {9, QStringLiteral("v")}}}};
        }
        const qint64 before = f.pasteboard.changeCount();

        const auto result = f.capture(token);
        QVERIFY(result.asFailure());
        QCOMPARE(result.asFailure()->detail.reason, reason);
        QCOMPARE(result.asFailure()->kind, TextCaptureFailureReasons::kind(reason));
        QCOMPARE(result.asFailure()->detail.appBundleIdentifier, hasBundle ? OptString(bundle) : OptString());
        QCOMPARE(f.poster.posts.size(), 0);
        QCOMPARE(f.pasteboard.changeCount(), before);
        QVERIFY(f.holdsUserClipboard());
        if (reason == Reason::secureField || reason == Reason::noFrontmostApplication || reason == Reason::focusUnavailable)
            QCOMPARE(result.diagnostics(), TextCaptureDiagnostics{});
        if (reason == Reason::terminal) // its selection was looked for where it is, without a key
            QCOMPARE(f.pasteboard.focusedSelectionReads, 1);
    }

    // ---- Capture through copies ----

    void explicitSelection()
    {
        Fixture f;
        const QString longText = QString(9500, u'x') + QStringLiteral(" teh");
        f.setField(longText, 0, int(longText.size()), Selection::nonEmpty);
        f.editor.copyDelays = {0.05};
        const qint64 before = f.pasteboard.changeCount();

        const auto result = f.capture();
        QVERIFY(result.isTarget());
        const TextCorrectionTarget target = targetOf(result);
        QCOMPARE(target.text, longText); // no length limit for a selection
        QCOMPARE(target.replacementMode, TextReplacementMode::selectedText);
        QCOMPARE(target.appPID, kPid);
        QCOMPARE(target.appBundleIdentifier, QStringLiteral("org.example.Editor"));
        QCOMPARE(f.editor.keys, QStringList{QStringLiteral("copy")});
        QCOMPARE(target.diagnostics.selectionInfo, QStringLiteral("selected"));
        QCOMPARE(target.diagnostics.unansweredCopies, 0);
        QVERIFY(qAbs(target.diagnostics.slowestCopyAnswer - 0.05) < 0.006);
        QVERIFY(f.holdsUserClipboard());
        QVERIFY(f.pasteboard.changeCount() > before);
    }

    // The trigger is still held as the capture starts: not the user taking the field back. A key held
    // once the capture began is (see the in-place rounds).
    void triggerStillHeldAsTheCaptureStarts()
    {
        Fixture f;
        f.setField(QStringLiteral("I saw teh cat"), 0, 13, Selection::nonEmpty);
        f.poster.keyHeld = true;
        const auto result = f.capture();
        QVERIFY(result.isTarget());
        QCOMPARE(f.poster.excusals, 1);
        QCOMPARE(f.editor.keys, QStringList{QStringLiteral("copy")});
    }

    void wholeField_data()
    {
        QTest::addColumn<Selection>("reported");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("fieldText");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("unanswered");
        QTest::newRow("empty selection goes straight to Select All")
            << Selection::empty << 0 << "teh cat" << "selectAll copy right" << 0;
        QTest::newRow("unknown selection: a short unanswered Copy first")
            << Selection::unknown << 0 << "teh cat" << "copy selectAll copy right" << 1;
        QTest::newRow("a selection of whitespace only is not used")
            << Selection::nonEmpty << 3 << " \n teh cat" << "copy selectAll copy right" << 0;
        QTest::newRow("exactly 9000 characters") << Selection::empty << 0 << QString(9000, u'e')
                                                 << "selectAll copy right" << 0;
    }
    void wholeField()
    {
        QFETCH(Selection, reported);
        QFETCH(int, selected);
        QFETCH(QString, fieldText);
        QFETCH(QString, keys);
        QFETCH(int, unanswered);
        Fixture f;
        f.setField(fieldText, 0, selected, reported);

        const auto result = f.capture();
        QVERIFY(result.isTarget());
        QCOMPARE(targetOf(result).text, fieldText);
        QCOMPARE(targetOf(result).replacementMode, TextReplacementMode::fullText);
        QCOMPARE(f.editor.keys.join(u' '), keys);
        QCOMPARE(result.diagnostics().unansweredCopies, unanswered);
        QVERIFY(f.holdsUserClipboard());
        if (reported == Selection::unknown) { // 0.128 s for the Copy outside Chromium applications
            const double between = f.editor.copyTimes[1] - f.editor.copyTimes[0];
            QVERIFY2(between >= 0.128 && between < 0.14, qPrintable(QString::number(between)));
        }
        QCOMPARE(f.poster.posts.last().size(), 10); // Select All, Copy and Right Arrow in one injection
    }

    void wholeFieldFailures_data()
    {
        QTest::addColumn<QString>("fieldText");
        QTest::addColumn<bool>("answers");
        QTest::addColumn<Reason>("reason");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("unanswered");
        QTest::newRow("never answers") << "teh cat" << false << Reason::copyUnanswered
                                       << "selectAll copy right selectAll copy right" << 2;
        QTest::newRow("only whitespace") << "  \n\t " << true << Reason::copyEmpty << "selectAll copy right selectAll copy right" << 0;
        // Nothing selected after Select All: the editor has nothing to copy, and is not busy.
        QTest::newRow("empty field") << "" << true << Reason::copyEmpty << "selectAll copy right selectAll copy right" << 2;
        QTest::newRow("9001 characters") << QString(9001, u'e') << true << Reason::textTooLong << "selectAll copy right" << 0;
        // QWERTY keys forced on "ru" alone: the keys go, GTK reads them as Cyrillic letters.
        QTest::newRow("forced keys on a layout without Latin letters")
            << "teh cat" << false << Reason::keyboardLayoutUnsupported << "selectAll copy right selectAll copy right" << 2;
    }
    void wholeFieldFailures()
    {
        QFETCH(QString, fieldText);
        QFETCH(bool, answers);
        QFETCH(Reason, reason);
        QFETCH(QString, keys);
        QFETCH(int, unanswered);
        Fixture f;
        f.setField(fieldText, 0, 0, Selection::empty);
        if (!answers)
            f.editor.copyDelays = {std::nullopt};
        if (reason == Reason::keyboardLayoutUnsupported)
            f.layout.current = KeyboardLayoutData{
                QStringLiteral("xkb.ru"), {{{0, QStringLiteral("ф")}, {8, QStringLiteral("с")}, {9, QStringLiteral("м")}}}};

        const auto result = f.capture();
        QVERIFY(result.asFailure());
        QCOMPARE(result.asFailure()->detail.reason, reason);
        QCOMPARE(f.editor.keys.join(u' '), keys);
        QCOMPARE(result.diagnostics().unansweredCopies, unanswered);
        QCOMPARE(result.diagnostics().selectionInfo, QStringLiteral("empty"));
        QVERIFY(f.holdsUserClipboard());
    }

    // A copy of the current line made with nothing selected is never taken for a selection: only an
    // accessibility selection vouches for a copy ending with a line break. Otherwise the whole field
    // is corrected where it may be, and nothing where it may not.
    void copiedLineIsNotASelection_data()
    {
        QTest::addColumn<QString>("bundle");
        QTest::addColumn<Selection>("reported");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("mode"); // the target's capture mode, or the refusal's reason
        QTest::addColumn<QString>("text");
        const QString field = QStringLiteral("first line\nI beleive teh cat");
        QTest::newRow("nothing selected, none known: the whole field")
            << "org.kde.kate" << Selection::unknown << 0 << "full_field" << field;
        QTest::newRow("whole lines selected, none known: the whole field")
            << "org.kde.kate" << Selection::unknown << 11 << "full_field" << field;
        QTest::newRow("a selection known to accessibility is trusted")
            << "org.kde.kate" << Selection::nonEmpty << 11 << "selection" << "first line\n";
        QTest::newRow("a selection without a line break is taken")
            << "org.kde.kate" << Selection::unknown << 5 << "selection" << "first";
        QTest::newRow("where the whole field may not be taken: nothing")
            << "firefox" << Selection::unknown << 0 << "full_field_refused" << "";
    }
    void copiedLineIsNotASelection()
    {
        QFETCH(QString, bundle);
        QFETCH(Selection, reported);
        QFETCH(int, selected);
        QFETCH(QString, mode);
        QFETCH(QString, text);
        Fixture f(bundle);
        if (bundle == QLatin1String("firefox")) // a page, not a field: a browser's whole page is never taken
            f.focus(QStringLiteral("AXWebArea"));
        f.setField(QStringLiteral("first line\nI beleive teh cat"), 0, selected, reported);
        f.editor.copiesLineWithoutSelection = true;

        const auto result = f.capture();
        if (const auto *failure = result.asFailure()) {
            QCOMPARE(TextCaptureFailureReasons::rawValue(failure->detail.reason), mode);
            QCOMPARE(f.editor.keys.join(u' '), QStringLiteral("copy"));
        } else {
            QCOMPARE(targetOf(result).captureMode(), mode);
            QCOMPARE(targetOf(result).text, text);
        }
        QVERIFY(f.holdsUserClipboard());
    }

    // A Chromium started while the desktop's accessibility was off never shows its pages: the whole
    // field is refused with that cause rather than "place the cursor", once it is on the bus.
    void chromiumHidingItsPage_data()
    {
        QTest::addColumn<bool>("onBus");
        QTest::addColumn<Reason>("reason");
        QTest::newRow("not on the accessibility bus") << false << Reason::accessibilityRestartRequired;
        QTest::newRow("on the bus, no field found") << true << Reason::fullFieldRefused;
    }
    void chromiumHidingItsPage()
    {
        QFETCH(bool, onBus);
        QFETCH(Reason, reason);
        Fixture f(QStringLiteral("chromium"));
        QTemporaryDir runtime;
        QFile icu(runtime.filePath(QStringLiteral("icudtl.dat")));
        QVERIFY(icu.open(QIODevice::WriteOnly));
        icu.close();
        f.app.bundleLocation = runtime.path();
        f.workspace.frontmost = f.app;
        f.focus(QStringLiteral("AXWebArea"));
        f.setField(QStringLiteral("teh cat"), 7, 0, Selection::unknown);
        if (!onBus)
            f.ax.applications.clear();

        const auto result = f.capture();
        QVERIFY(result.asFailure());
        QCOMPARE(result.asFailure()->detail.reason, reason);
        QCOMPARE(result.asFailure()->kind, TextCaptureFailureReasons::kind(reason));
        QVERIFY(result.diagnostics().isChromium);
        QCOMPARE(f.editor.keys, QStringList{QStringLiteral("copy")}); // a selection would still have been taken
        if (!onBus) // asked once, not waited for
            QVERIFY(f.time.requestedSleeps().count(ChromeAccessibilityReadiness::pollInterval) == 0);
    }

    void unansweredExplicitCopyCountsThree()
    {
        Fixture f;
        f.setField(QStringLiteral("teh cat"), 0, 3, Selection::nonEmpty);
        f.editor.copyDelays = {std::nullopt};
        const auto result = f.capture();
        QCOMPARE(result.asFailure()->detail.reason, Reason::copyUnanswered);
        QCOMPARE(result.diagnostics().unansweredCopies, 3);
        QVERIFY(f.holdsUserClipboard());
    }

    void wholeFieldCopiedAgainAfterBlankFirstCopy()
    {
        Fixture f;
        f.setField(QStringLiteral("teh cat"), 0, 0, Selection::empty);
        f.editor.answer = [](const QString &selected, int index) {
            return textItem(index == 0 ? QStringLiteral("   ") : selected);
        };
        const auto result = f.capture();
        QCOMPARE(targetOf(result).text, QStringLiteral("teh cat"));
        QCOMPARE(f.editor.keys.join(u' '), QStringLiteral("selectAll copy right selectAll copy right"));
        QVERIFY(f.time.requestedSleeps().contains(TextInsertionEngine::retryCopyPause));
        QVERIFY(f.holdsUserClipboard());
    }

    void copyOfFilesIsRefusedEvenWithText()
    {
        Fixture f;
        f.setField(QStringLiteral("report.txt"), 0, 10, Selection::nonEmpty);
        f.editor.answer = [](const QString &selected, int) {
            return PasteboardValues{{QStringLiteral("text/uri-list"), QByteArrayLiteral("file:///tmp/report.txt\r\n")},
                                    {QStringLiteral("text/plain"), selected.toUtf8()}};
        };
        const auto result = f.capture();
        QVERIFY(result.asFailure());
        QCOMPARE(result.asFailure()->detail.reason, Reason::copyEmpty);
        QCOMPARE(result.diagnostics().unansweredCopies, 0); // answered, but not with text
        QVERIFY(f.holdsUserClipboard());
    }

    // A terminal gets no Select All and no Copy: its selection is read where it is (PRIMARY), and the
    // correction is pasted at its cursor, with the one paste key it is known to bind (Control+Shift+V
    // from the clipboard, or Shift+Insert from the primary selection), or not at all. Whatever is
    // used, the user's clipboard and primary selection are theirs again afterwards.
    void terminal_data()
    {
        QTest::addColumn<QString>("bundle");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("corrected");
        QTest::addColumn<bool>("selectionKept");
        QTest::addColumn<OptString>("refusedAs"); // at the capture, before anything is corrected
        QTest::addColumn<Result>("result");
        QTest::addColumn<QString>("keys");
        QTest::newRow("VTE terminal") << "lxterminal" << "teh" << "the" << true << OptString() << Result::insertedAtCursor
                                      << "paste+shift";
        QTest::newRow("a correction with a line break is not pasted")
            << "org.gnome.Terminal" << "teh" << "the\nrm -rf ~" << true << OptString() << Result::terminalLineBreak << "";
        QTest::newRow("selection gone") << "lxterminal" << "teh" << "the" << false << OptString()
                                        << Result::selectedTextChanged << "";
        QTest::newRow("selected lines are not corrected")
            << "lxterminal" << "teh\nls" << "" << true << OptString("terminal_line_break") << Result::applied << "";
        QTest::newRow("xterm pastes the primary selection")
            << "XTerm" << "teh" << "the" << true << OptString() << Result::insertedAtCursor << "pasteSelection";
        QTest::newRow("an unlisted terminal pastes the primary selection")
            << "org.example.Ide" << "teh" << "the" << true << OptString() << Result::insertedAtCursor << "pasteSelection";
        QTest::newRow("a control character is never pasted")
            << "XTerm" << "teh" << "the\u001b[2~" << true << OptString() << Result::terminalPasteUnsupported << "";
        QTest::newRow("a terminal with no paste key known to be safe")
            << "tabby" << "teh" << "" << true << OptString("terminal_paste_unsupported") << Result::applied << "";
    }
    void terminal()
    {
        QFETCH(QString, bundle);
        QFETCH(QString, selected);
        QFETCH(QString, corrected);
        QFETCH(bool, selectionKept);
        QFETCH(OptString, refusedAs);
        QFETCH(Result, result);
        QFETCH(QString, keys);
        Fixture f(bundle);
        f.focus(QStringLiteral("AXTextArea"));
        f.field->terminal = true;
        f.setField(QStringLiteral("$ echo teh"), 7, 3, Selection::nonEmpty);
        f.pasteboard.selection = selected;
        f.primary.item = textItem(selected);
        const qint64 count = f.pasteboard.changeCount();

        const auto captured = f.capture();
        QVERIFY(f.poster.posts.isEmpty());
        QCOMPARE(f.pasteboard.changeCount(), count);
        if (refusedAs) {
            QVERIFY(captured.asFailure());
            QCOMPARE(TextCaptureFailureReasons::rawValue(captured.asFailure()->detail.reason), *refusedAs);
            return;
        }
        QVERIFY(captured.isTarget());
        QVERIFY(targetOf(captured).isTerminal);
        QCOMPARE(targetOf(captured).text, QStringLiteral("teh"));
        QCOMPARE(targetOf(captured).captureMode(), QStringLiteral("terminal_selection"));

        if (!selectionKept)
            f.pasteboard.selection.reset();
        QCOMPARE(f.apply(targetOf(captured), corrected), result);
        QCOMPARE(f.editor.keys.join(u' '), keys);
        if (keys == QLatin1String("pasteSelection")) { // offered as the primary selection, clipboard untouched
            QCOMPARE(f.editor.pastedItem->value(0).second, corrected.toUtf8());
            QCOMPARE(f.pasteboard.changeCount(), count);
        }
        f.wait(1.5);
        QVERIFY(f.holdsUserClipboard());
        QCOMPARE(f.primary.string(), std::optional<QString>(selected));
    }

    void cancelledDuringExplicitCopyStillCollapses()
    {
        Fixture f;
        f.setField(QStringLiteral("teh cat"), 0, 3, Selection::nonEmpty);
        f.editor.copyDelays = {std::nullopt};
        const CancelToken token = f.cancelOnceCopied();
        const auto result = f.capture(token);
        QCOMPARE(result.asFailure()->detail.reason, Reason::copyUnanswered);
        QCOMPARE(f.editor.keys.join(u' '), QStringLiteral("copy selectAll copy right"));
        QVERIFY(f.holdsUserClipboard());
    }

    // A word processor's table cell is copied whole with End after Select All, which leaves the caret
    // in the cell; it is corrected where its words stand or not at all: unread through accessibility,
    // it is refused before anything is sent; where a change cannot be made there, nothing is pasted.
    void wholeTableCell()
    {
        Fixture f;
        auto cell = FakeAccessibility::node(QStringLiteral("cell"), QStringLiteral("AXCell"));
        cell->editable = true;
        cell->parent = f.root;
        f.field->parent = cell;
        f.setField(QStringLiteral("teh cat"), 7, 0, Selection::empty);
        const TextCorrectionCaptureResult unread = f.capture();
        QCOMPARE(f.editor.keys.join(u' '), QStringLiteral("selectAll copy end"));
        QVERIFY(!unread.isTarget());
        QCOMPARE(unread.asFailure()->detail.reason, Reason::formattingNotKept);

        f.ax.fieldTexts = [&f](const AXElement &) {
            return std::optional(AXFieldText{{{FakeAccessibility::element(f.field), 0, f.editor.text, true, {}}}, true});
        };
        const TextCorrectionTarget target = targetOf(f.capture());
        QVERIFY(target.inPlace && target.wholeTableCell);
        const QStringList captureKeys = f.editor.keys;
        QCOMPARE(f.apply(target, QStringLiteral("the cat")), Result::formattingNotKept); // the selection refused
        QCOMPARE(f.editor.keys, captureKeys);
        QCOMPARE(f.editor.text, QStringLiteral("teh cat"));
        f.wait(1.5);
        QVERIFY(f.holdsUserClipboard());
    }
};

QTEST_GUILESS_MAIN(TextInsertionEngineTest)
#include "tst_text_insertion_engine.moc"
