#include "TextInsertionEngineFixture.h"

using namespace qorvel::test;

// A paste counts as applied only once the focused application fetched our item and, where the field
// can be read back, the field holds the correction; the user's clipboard comes back only after the
// fetch (or once the application has had its time).
class TextInsertionConfirmTest : public QObject {
    Q_OBJECT

    static QString pastedText(const Fixture &f)
    {
        for (const auto &[type, bytes] : f.editor.pastedItem.value_or(PasteboardValues{}))
            if (type == QLatin1String("text/plain"))
                return QString::fromUtf8(bytes);
        return {};
    }

private Q_SLOTS:
    // A loaded browser asked for the pasted item 1.09 s after the keystroke: it must still get the
    // correction, and the clipboard comes back only after it did.
    void lateReaderGetsTheCorrection()
    {
        Fixture f;
        f.setField(QStringLiteral("I saw teh cat"), 6, 3, Selection::nonEmpty);
        f.editor.pasteFetchDelay = 1.2;
        const auto target = targetOf(f.capture());
        QCOMPARE(f.apply(target, QStringLiteral("the")), Result::applied);
        QCOMPARE(pastedText(f), QStringLiteral("the"));
        QCOMPARE(f.editor.text, QStringLiteral("I saw the cat"));
        QVERIFY(!f.holdsUserClipboard());
        f.wait(1.0);
        QVERIFY(f.holdsUserClipboard());
    }

    // Only the focused application's fetch of the item's text is its paste: a request for our marker
    // or a hint, or a clipboard manager reading the text, is not. The clipboard stays ours until the
    // paste comes, and the paste gets the correction.
    void onlyTheFocusedFetchOfTheTextCounts_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("byFocusedApplication");
        QTest::newRow("our marker, by the application") << TextInsertionEngine::transientPasteboardType() << true;
        QTest::newRow("the password manager's hint, by the application") << "x-kde-passwordManagerHint" << true;
        QTest::newRow("the text, by a clipboard manager") << "text/plain;charset=utf-8" << false;
    }
    void onlyTheFocusedFetchOfTheTextCounts()
    {
        QFETCH(QString, type);
        QFETCH(bool, byFocusedApplication);
        Fixture f;
        f.setField(QStringLiteral("I saw teh cat"), 6, 3, Selection::nonEmpty);
        const auto target = targetOf(f.capture());
        // Something else is asked for at once; the paste comes 1.5 s after the keystroke.
        f.editor.pasteFetchDelay = 1.5;
        f.poster.onPost = [&f, type, byFocusedApplication](const QList<SyntheticKeyEvent> &events) {
            f.react(events);
            if (f.editor.keys.endsWith(QStringLiteral("paste")))
                Q_EMIT f.pasteboard.dataRequested(type, byFocusedApplication,
                                                  byFocusedApplication ? kEditorApplication : 99, false);
        };
        QCOMPARE(f.apply(target, QStringLiteral("the")), Result::applied);
        QCOMPARE(f.editor.text, QStringLiteral("I saw the cat"));
        f.wait(1.5);
        QVERIFY(f.holdsUserClipboard());
    }

    // An application that asks for the item after the fetch bound (GTK entries on a loaded machine
    // pasted 3.5 to 20 s late, and later): the clipboard is the user's again for every other program,
    // yet that application still gets the correction, however late, and the outcome told unconfirmed
    // is told again once it landed. A key that pastes nothing, a copy key in another program, or the
    // focus moving away and back change nothing. What can paste there (a paste key, a menu key, a
    // pointer button on its windows) makes a paste there the user's own: it gets the user's clipboard.
    // The next paste there may then be the user's as well as ours, and stays. Once a paste of the
    // user's has been seen to go elsewhere (another field), a paste there with nothing of the user's
    // before it is ours: where it put the user's clipboard in place of the correction, the field is
    // put back as it was.
    void lateReaderAfterTheRestore_data()
    {
        QTest::addColumn<double>("fetchAfter");
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QString>("field");
        const QString corrected = QStringLiteral("I saw the cat"), asItWas = QStringLiteral("I saw teh cat");
        const QString usersPasted = QStringLiteral("I saw the user's clipboard cat");
        QTest::newRow("5 s late") << 5.0 << "" << corrected;
        QTest::newRow("20 s late") << 20.0 << "" << corrected;
        QTest::newRow("two minutes late") << 120.0 << "" << corrected;
        QTest::newRow("a Shift tap") << 20.0 << "shift" << corrected;
        QTest::newRow("a copy key in another program") << 20.0 << "copy elsewhere" << corrected;
        QTest::newRow("the focus went away and came back") << 20.0 << "focus" << corrected;
        QTest::newRow("a paste key there") << 20.0 << "paste" << usersPasted;
        QTest::newRow("a pointer button there") << 20.0 << "pointer" << usersPasted;
        QTest::newRow("a paste of the user's into another field there") << 20.0 << "paste elsewhere" << asItWas;
    }
    void lateReaderAfterTheRestore()
    {
        QFETCH(double, fetchAfter);
        QFETCH(QString, meanwhile);
        QFETCH(QString, field);
        Fixture f;
        f.setField(QStringLiteral("I saw teh cat"), 6, 3, Selection::nonEmpty);
        f.ax.onReplace = [&f](const AXElement &, AXTextRange range, const QString &text) {
            f.editor.text.replace(int(range.location), int(range.length), text);
            return true;
        };
        const auto target = targetOf(f.capture());
        f.editor.pasteFetchDelay = fetchAfter;
        // Read back at the bound, the field is still as it was.
        int landings = 0;
        QCOMPARE(f.apply(target, QStringLiteral("the"), {}, [&landings] { ++landings; }), Result::pasteUnconfirmed);
        QVERIFY(f.holdsUserClipboard());
        QCOMPARE(f.pasteboard.itemFor(std::nullopt), std::optional<PasteboardValues>(userClipboard()));
        f.wait(1.0);
        if (meanwhile == QLatin1String("shift"))
            f.poster.held = {56};
        else if (meanwhile == QLatin1String("copy elsewhere"))
            f.pasteboard.userActs(8, Pasteboard::UserAction::copy);
        else if (meanwhile == QLatin1String("focus"))
            f.pasteboard.focused = 8;
        else if (meanwhile == QLatin1String("paste"))
            f.pasteboard.userActs(kEditorApplication, Pasteboard::UserAction::paste);
        else if (meanwhile == QLatin1String("pointer")) {
            f.pasteboard.userActs(kEditorApplication, Pasteboard::UserAction::paste);
            f.pasteboard.userActs(kEditorApplication, Pasteboard::UserAction::copy);
        } else if (meanwhile == QLatin1String("paste elsewhere")) {
            f.pasteboard.userActs(kEditorApplication, Pasteboard::UserAction::paste);
            QVERIFY(f.pasteboard.fetch(QStringLiteral("text/plain"), kEditorApplication));
        }
        ++f.poster.userPresses;
        f.wait(0.5);
        f.poster.held.clear();
        f.pasteboard.focused = kEditorApplication;
        f.wait(fetchAfter + 1.0);
        QCOMPARE(f.editor.text, field);
        QCOMPARE(landings, field == QLatin1String("I saw the cat") ? 1 : 0);
        QVERIFY(f.holdsUserClipboard());
        QVERIFY(!f.pasteboard.served);
    }

    // Our paste never fetched (the application lost the key on a busy machine), the user pastes their
    // own clipboard there on purpose, over the very text we corrected: at once, half a minute later, or
    // before our late paste lands after it. Their paste stays; ours, landing after it, never takes it
    // back.
    void theUsersOwnPasteIsKept_data()
    {
        QTest::addColumn<double>("ourFetch");   // after our keystroke; negative: never
        QTest::addColumn<double>("usersPaste"); // after the outcome
        QTest::addColumn<QString>("field");
        const QString users = QStringLiteral("the user's clipboard");
        QTest::newRow("ours never fetched, the user's at once") << -1.0 << 0.5 << "I saw " + users + " cat";
        QTest::newRow("ours never fetched, the user's 30 s later") << -1.0 << 30.0 << "I saw " + users + " cat";
        QTest::newRow("ours fetched 20 s late, after the user's") << 20.0 << 5.0 << "I saw " + users + users + " cat";
    }
    void theUsersOwnPasteIsKept()
    {
        QFETCH(double, ourFetch);
        QFETCH(double, usersPaste);
        QFETCH(QString, field);
        Fixture f;
        f.setField(QStringLiteral("I saw teh cat"), 6, 3, Selection::nonEmpty);
        f.ax.onReplace = [&f](const AXElement &, AXTextRange range, const QString &text) {
            f.editor.text.replace(int(range.location), int(range.length), text);
            return true;
        };
        const auto target = targetOf(f.capture());
        f.editor.pasteFetchDelay = ourFetch >= 0 ? std::optional(ourFetch) : std::nullopt;
        QCOMPARE(f.apply(target, QStringLiteral("the")), Result::pasteUnconfirmed);
        QCOMPARE(f.editor.selected(), QStringLiteral("teh"));
        f.wait(usersPaste);
        // The paste key is seen before the paste it makes.
        f.pasteboard.userActs(kEditorApplication, Pasteboard::UserAction::paste);
        f.fetchPaste();
        QCOMPARE(f.editor.text, QStringLiteral("I saw the user's clipboard cat"));
        f.wait(std::max(ourFetch, 0.0) + 5.0);
        QCOMPARE(f.editor.text, field);
        QVERIFY(f.holdsUserClipboard());
    }

    // Fetched just after the bound, while the field is read back: the outcome is a landed paste, and
    // no late landing follows it.
    void fetchWhileTheFieldIsReadBackIsApplied()
    {
        Fixture f;
        f.setField(QStringLiteral("I saw teh cat"), 6, 3, Selection::nonEmpty);
        const auto target = targetOf(f.capture());
        f.editor.pasteFetchDelay = CorrectionPaste::fetchBound + 0.2;
        int landings = 0;
        QCOMPARE(f.apply(target, QStringLiteral("the"), {}, [&landings] { ++landings; }), Result::applied);
        QCOMPARE(f.editor.text, QStringLiteral("I saw the cat"));
        f.wait(2.0);
        QCOMPARE(landings, 0);
        QVERIFY(f.holdsUserClipboard());
    }

    // A manager that keeps the selections in step took the field's selection away, and the late paste
    // went in beside the old text: the old text is taken out, as for a paste fetched in time.
    void latePasteBesideTheOldTextIsSettled()
    {
        Fixture f;
        f.setField(QStringLiteral("teh cat"), 7, 0, Selection::empty);
        const auto target = targetOf(f.capture());
        f.editor.pasteFetchDelay = 5.0;
        f.poster.onPost = [&f](const QList<SyntheticKeyEvent> &events) {
            f.react(events);
            if (f.editor.keys.endsWith(QStringLiteral("paste")))
                f.editor.select(int(f.editor.text.size()), 0);
        };
        QCOMPARE(f.apply(target, QStringLiteral("the cat")), Result::pasteUnconfirmed);
        QCOMPARE(f.editor.text, QStringLiteral("teh cat"));
        f.wait(6.0);
        QCOMPARE(f.editor.text, QStringLiteral("the cat"));
        QVERIFY(f.holdsUserClipboard());
    }

    // Nobody but a clipboard manager reads the item: not confirmed, and the clipboard is back once
    // the application has had its few seconds, measured on the clock: on a loaded machine, where
    // every pause lasts longer than asked, no longer.
    void unfetchedPasteIsNotConfirmed_data()
    {
        QTest::addColumn<bool>("managerReads");
        QTest::addColumn<double>("lag");
        QTest::newRow("nobody reads it") << false << 1.0;
        QTest::newRow("only a clipboard manager reads it") << true << 1.0;
        QTest::newRow("nobody reads it, on a loaded machine") << false << 4.0;
    }
    void unfetchedPasteIsNotConfirmed()
    {
        QFETCH(bool, managerReads);
        QFETCH(double, lag);
        Fixture f;
        f.sleeper.factor = lag;
        f.setField(QStringLiteral("I saw teh cat"), 6, 3, Selection::nonEmpty);
        f.editor.pasteFetchDelay.reset();
        const auto target = targetOf(f.capture());
        double pastedAt = 0;
        f.poster.onPost = [&f, &pastedAt, managerReads](const QList<SyntheticKeyEvent> &events) {
            f.react(events);
            if (!f.editor.keys.endsWith(QStringLiteral("paste")))
                return;
            pastedAt = f.time.now();
            if (managerReads)
                Q_EMIT f.pasteboard.dataRequested(QStringLiteral("text/plain"), false, 99, false);
        };
        std::optional<double> restoredAt;
        QObject::connect(&f.pasteboard, &Pasteboard::changed, &f.pasteboard, [&] {
            if (!restoredAt && f.holdsUserClipboard())
                restoredAt = f.time.now();
        });
        QCOMPARE(f.apply(target, QStringLiteral("the")), Result::pasteUnconfirmed);
        QVERIFY(restoredAt);
        QVERIFY2(*restoredAt - pastedAt >= CorrectionPaste::fetchBound
                     && *restoredAt - pastedAt < CorrectionPaste::fetchBound + 0.2,
                 qPrintable(QString::number(*restoredAt - pastedAt)));
        QVERIFY(f.holdsUserClipboard());
        QVERIFY(!f.engine.hasPendingRestore());
        QCOMPARE(f.editor.text, QStringLiteral("I saw teh cat"));
    }

    // The item was fetched, but the field does not hold the correction as it should. Another program
    // replaced the field between the verification and the paste: not confirmed, and its text is left
    // alone. A clipboard manager's selection took the field's selection away, so the paste went in
    // beside the old text: the old text is taken out again where the field lets us.
    void fieldThatDoesNotHoldTheCorrection_data()
    {
        QTest::addColumn<bool>("wholeField");
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("editable");
        QTest::addColumn<Result>("result");
        QTest::addColumn<QString>("expectedField");
        for (const bool whole : {true, false}) {
            const QString mode = whole ? QStringLiteral("whole field") : QStringLiteral("selection");
            QTest::newRow(qPrintable(mode + QStringLiteral(" replaced by another program")))
                << whole << "replaced" << true << Result::pasteUnconfirmed << "the dog ranthe cat sat";
            QTest::newRow(qPrintable(mode + QStringLiteral(": paste went in after it")))
                << whole << "caret at end" << true << Result::applied << "the cat sat";
            QTest::newRow(qPrintable(mode + QStringLiteral(": paste went in before it")))
                << whole << "caret at start" << true << Result::applied << "the cat sat";
            QTest::newRow(qPrintable(mode + QStringLiteral(": paste went in beside it, field not editable")))
                << whole << "caret at end" << false << Result::pasteUnconfirmed << "teh cat satthe cat sat";
        }
    }
    void fieldThatDoesNotHoldTheCorrection()
    {
        QFETCH(bool, wholeField);
        QFETCH(QString, meanwhile);
        QFETCH(bool, editable);
        QFETCH(Result, result);
        QFETCH(QString, expectedField);
        Fixture f;
        if (wholeField)
            f.setField(QStringLiteral("teh cat sat"), 11, 0, Selection::empty);
        else
            f.setField(QStringLiteral("teh cat sat"), 0, 11, Selection::nonEmpty);
        const auto target = targetOf(f.capture());
        QCOMPARE(target.replacementMode, wholeField ? TextReplacementMode::fullText : TextReplacementMode::selectedText);
        if (!editable)
            f.field->deleteText = nullptr;
        // The field changes after our keys reach the editor and before it fetches the item.
        f.editor.pasteFetchDelay = 0.05;
        f.poster.onPost = [&f, meanwhile](const QList<SyntheticKeyEvent> &events) {
            f.react(events);
            if (!f.editor.keys.endsWith(QStringLiteral("paste")))
                return;
            if (meanwhile == QLatin1String("replaced"))
                f.editor.text = QStringLiteral("the dog ran");
            f.editor.select(meanwhile == QLatin1String("caret at start") ? 0 : int(f.editor.text.size()), 0);
        };
        QCOMPARE(f.apply(target, QStringLiteral("the cat sat")), result);
        QCOMPARE(f.editor.text, expectedField);
        f.wait(1.0);
        QVERIFY(f.holdsUserClipboard());
    }

    // Another program changes the field after the verification Copy, just before the paste keystroke
    // (a chat that clears its field, a form that fills itself in): the field, read once more right
    // before the keystroke, no longer holds the verified text, and nothing is pasted over it.
    void fieldChangedBeforeTheKeystrokeIsLeftAlone_data()
    {
        QTest::addColumn<bool>("wholeField");
        QTest::addColumn<QString>("changedTo");
        QTest::newRow("whole field, same length") << true << "teh dog ran";
        QTest::newRow("whole field, emptied") << true << "";
        QTest::newRow("selection, its text") << false << "I saw a cat";
        QTest::newRow("selection, text before it") << false << "Oh, I saw teh cat";
    }
    void fieldChangedBeforeTheKeystrokeIsLeftAlone()
    {
        QFETCH(bool, wholeField);
        QFETCH(QString, changedTo);
        Fixture f;
        if (wholeField)
            f.setField(QStringLiteral("teh cat sat"), 11, 0, Selection::empty);
        else
            f.setField(QStringLiteral("I saw teh cat"), 6, 3, Selection::nonEmpty);
        const auto target = targetOf(f.capture());
        const QString corrected = wholeField ? QStringLiteral("the cat sat") : QStringLiteral("the");
        f.editor.keys.clear();
        // Asked for right before each injection: once the correction waits in the clipboard, the field
        // changes.
        f.poster.heldNow = [&f, changedTo, corrected]() -> QList<uint16_t> {
            if (f.pasteboard.string() == corrected)
                f.editor.text = changedTo;
            return {};
        };
        QCOMPARE(f.apply(target, corrected), Result::selectedTextChanged);
        QVERIFY(!f.editor.keys.contains(QStringLiteral("paste")));
        QCOMPARE(f.editor.text, changedTo);
        f.wait(1.0);
        QVERIFY(f.holdsUserClipboard());
    }

    // A manager that keeps the selections in step took the clipboard over with its own copy of our
    // item and the field's selection with it: the editor pastes the manager's copy, never asking us,
    // in place of the selection or beside it. The field read back tells what happened: corrected
    // (the old text taken out where the paste went beside it), or left as it was and not confirmed.
    void managersCopyIsPastedInstead_data()
    {
        QTest::addColumn<bool>("wholeField");
        QTest::addColumn<QString>("paste");
        QTest::addColumn<Result>("result");
        QTest::addColumn<QString>("expectedField");
        for (const bool whole : {true, false}) {
            const QString mode = whole ? QStringLiteral("whole field") : QStringLiteral("selection");
            const QString untouched = whole ? QStringLiteral("teh cat sat") : QStringLiteral("I saw teh cat sat");
            const QString corrected = whole ? QStringLiteral("the cat sat") : QStringLiteral("I saw the cat sat");
            QTest::newRow(qPrintable(mode + QStringLiteral(", over the selection")))
                << whole << "over" << Result::applied << corrected;
            QTest::newRow(qPrintable(mode + QStringLiteral(", before the old text")))
                << whole << "before" << Result::applied << corrected;
            QTest::newRow(qPrintable(mode + QStringLiteral(", after the old text")))
                << whole << "after" << Result::applied << corrected;
            QTest::newRow(qPrintable(mode + QStringLiteral(", not pasted at all")))
                << whole << "none" << Result::pasteUnconfirmed << untouched;
        }
    }
    void managersCopyIsPastedInstead()
    {
        QFETCH(bool, wholeField);
        QFETCH(QString, paste);
        QFETCH(Result, result);
        QFETCH(QString, expectedField);
        Fixture f;
        if (wholeField)
            f.setField(QStringLiteral("teh cat sat"), 11, 0, Selection::empty);
        else
            f.setField(QStringLiteral("I saw teh cat sat"), 6, 11, Selection::nonEmpty);
        const auto target = targetOf(f.capture());
        f.editor.pasteFetchDelay.reset();
        f.poster.onPost = [&f, paste](const QList<SyntheticKeyEvent> &events) {
            f.react(events);
            if (!f.editor.keys.endsWith(QStringLiteral("paste")))
                return;
            const QString ours = f.pasteboard.string().value_or(QString());
            f.pasteboard.externalWrite({{QStringLiteral("UTF8_STRING"), ours.toUtf8()},
                                        {QStringLiteral("text/plain"), ours.toUtf8()}});
            if (paste == QLatin1String("none"))
                return;
            if (paste != QLatin1String("over"))
                f.editor.select(paste == QLatin1String("before") ? f.editor.selectionStart
                                                                  : f.editor.selectionStart + f.editor.selectionLength,
                                0);
            f.editor.text.replace(f.editor.selectionStart, f.editor.selectionLength, ours);
        };
        QCOMPARE(f.apply(target, QStringLiteral("the cat sat")), result);
        QCOMPARE(f.editor.text, expectedField);
        f.wait(1.5);
        QVERIFY(f.holdsUserClipboard());
    }

    // Where the field cannot be read back, the application's fetch alone confirms nothing (an editor may
    // have emptied the field, or kept it as it was): a whole field is copied once more and must read as
    // the correction; a selection is not told as corrected. A password field is never read.
    void unreadableFieldIsCheckedByACopy_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("wholeField");
        QTest::addColumn<QString>("landed");
        QTest::addColumn<Result>("result");
        QTest::newRow("selection, no text interface") << "unreadable" << false << "I saw the cat" << Result::pasteUnconfirmed;
        QTest::newRow("selection, password field") << "password" << false << "I saw the cat" << Result::pasteUnconfirmed;
        QTest::newRow("whole field, landed") << "unreadable" << true << "I saw the cat" << Result::applied;
        QTest::newRow("whole field, emptied") << "unreadable" << true << "" << Result::pasteUnconfirmed;
        QTest::newRow("whole field, unchanged") << "unreadable" << true << "I saw teh cat" << Result::pasteUnconfirmed;
    }
    void unreadableFieldIsCheckedByACopy()
    {
        QFETCH(QString, field);
        QFETCH(bool, wholeField);
        QFETCH(QString, landed);
        QFETCH(Result, result);
        Fixture f;
        if (wholeField)
            f.setField(QStringLiteral("I saw teh cat"), 13, 0, Selection::empty);
        else
            f.setField(QStringLiteral("I saw teh cat"), 6, 3, Selection::nonEmpty);
        const auto target = targetOf(f.capture());
        if (field == QLatin1String("unreadable"))
            f.field->text = nullptr;
        else
            f.field->subrole = QStringLiteral("AXSecureTextField");
        // The editor takes the paste its own way.
        const auto react = f.poster.onPost;
        f.poster.onPost = [&f, react, landed, wholeField](const QList<SyntheticKeyEvent> &events) {
            const bool paste = std::any_of(events.cbegin(), events.cend(), [](const auto &e) { return e.keyCode == 9; });
            react(events);
            if (paste && wholeField)
                f.editor.text = landed;
        };
        QCOMPARE(f.apply(target, wholeField ? QStringLiteral("I saw the cat") : QStringLiteral("the")), result);
        QCOMPARE(f.field->textReads, 0);
        f.wait(5);
        QVERIFY(f.holdsUserClipboard());
    }

    // A field whose accessible text does not read as the text copied from it (a rich web field reads
    // as one embedded object per paragraph, and a selection as that paragraph's object; a word
    // processor's focus is the paragraph with the caret) is not read back through that text: a whole
    // field fetched is copied once more, a selection is not told as corrected, and never fetched is
    // not confirmed.
    void fieldNotReadAsCopiedIsCheckedOtherwise_data()
    {
        QTest::addColumn<bool>("wholeField");
        QTest::addColumn<QString>("accessibleText");
        QTest::addColumn<int>("selectionObject");
        QTest::addColumn<bool>("fetched");
        QTest::addColumn<Result>("result");
        for (const bool fetched : {true, false}) {
            const QString suffix = fetched ? QString() : QStringLiteral(", never fetched");
            const Result whole = fetched ? Result::applied : Result::pasteUnconfirmed;
            QTest::newRow(qPrintable(QStringLiteral("rich web field, whole field") + suffix))
                << true << QStringLiteral("\uFFFC\uFFFC") << -1 << fetched << whole;
            QTest::newRow(qPrintable(QStringLiteral("rich web field, a word of its second paragraph") + suffix))
                << false << QStringLiteral("\uFFFC\uFFFC") << 1 << fetched << Result::pasteUnconfirmed;
            QTest::newRow(qPrintable(QStringLiteral("word processor, whole document") + suffix))
                << true << QStringLiteral("sat on teh mat") << -1 << fetched << whole;
        }
    }
    void fieldNotReadAsCopiedIsCheckedOtherwise()
    {
        QFETCH(bool, wholeField);
        QFETCH(QString, accessibleText);
        QFETCH(int, selectionObject);
        QFETCH(bool, fetched);
        QFETCH(Result, result);
        Fixture f;
        if (wholeField)
            f.setField(QStringLiteral("teh cat\nsat on teh mat"), 22, 0, Selection::empty);
        else
            f.setField(QStringLiteral("teh cat\nsat on teh mat"), 15, 3, Selection::nonEmpty);
        const auto target = targetOf(f.capture());
        QCOMPARE(target.replacementMode,
                 wholeField ? TextReplacementMode::fullText : TextReplacementMode::selectedText);
        f.field->text = [accessibleText] { return std::optional<QString>(accessibleText); };
        if (selectionObject >= 0)
            f.field->selectedRange = AXTextRange{selectionObject, 1};
        if (!fetched)
            f.editor.pasteFetchDelay.reset();
        const QString corrected = wholeField ? QStringLiteral("the cat\nsat on the mat") : QStringLiteral("the");
        QCOMPARE(f.apply(target, corrected), result);
        QCOMPARE(f.field->textReads, 0);
    }

    // A clipboard manager that keeps the selections in step copies our item, or the selection our
    // Copy took, onto the clipboard on its next look, before our restore or seconds after it on a
    // loaded machine: that copy is still ours to put back; anything else, anything the user copies in
    // the application they work in, or anything much later, stays.
    void managersCopyOfTheItemIsRestored_data()
    {
        QTest::addColumn<PasteboardValues>("manager");
        QTest::addColumn<double>("after");
        QTest::addColumn<bool>("byFocusedApplication");
        QTest::addColumn<bool>("restored");
        const PasteboardValues ours{{QStringLiteral("UTF8_STRING"), "the"}, {QStringLiteral("text/plain"), "the"}};
        const PasteboardValues copied{{QStringLiteral("UTF8_STRING"), "teh"}, {QStringLiteral("text/plain"), "teh"}};
        QTest::newRow("our text only") << ours << 0.0 << false << true;
        QTest::newRow("the text our Copy took") << copied << 0.0 << false << true;
        const PasteboardValues copyq{{QStringLiteral("UTF8_STRING"), "teh"}, {QStringLiteral("text/plain"), "teh"},
                                    {QStringLiteral("application/x-copyq-owner"), "<synchronizeFromSelection-1>/1"}};
        QTest::newRow("the text our Copy took, marked by the manager") << copyq << 0.5 << false << true;
        QTest::newRow("nothing but the manager's mark")
            << PasteboardValues{{QStringLiteral("application/x-copyq-owner"), "<synchronizeFromSelection-1>/1"}} << 0.5
            << false << true;
        QTest::newRow("other text, marked by the manager")
            << PasteboardValues{{QStringLiteral("UTF8_STRING"), "copied"}, {QStringLiteral("text/plain"), "copied"},
                                {QStringLiteral("application/x-copyq-owner"), "<synchronizeFromSelection-1>/1"}}
            << 0.5 << false << false;
        QTest::newRow("other text") << textItem(QStringLiteral("copied")) << 0.0 << false << false;
        QTest::newRow("our text with an image") << PasteboardValues{{QStringLiteral("text/plain"), "the"},
                                                                   {QStringLiteral("image/png"), "png"}}
                                                << 0.0 << false << false;
        QTest::newRow("our text, after the restore") << ours << 0.5 << false << true;
        QTest::newRow("the text our Copy took, after the restore") << copied << 0.9 << false << true;
        QTest::newRow("other text, after the restore") << textItem(QStringLiteral("copied")) << 0.5 << false << false;
        QTest::newRow("the text our Copy took, by a manager two seconds late") << copied << 2.0 << false << true;
        QTest::newRow("our text, by a manager four seconds late") << copyq << 4.0 << false << true;
        QTest::newRow("our text, copied by the user in the application") << ours << 0.5 << true << false;
        QTest::newRow("the text our Copy took, long after") << copied << 6.0 << false << false;
    }
    void managersCopyOfTheItemIsRestored()
    {
        QFETCH(PasteboardValues, manager);
        QFETCH(double, after);
        QFETCH(bool, byFocusedApplication);
        QFETCH(bool, restored);
        Fixture f;
        f.setField(QStringLiteral("I saw teh cat"), 6, 3, Selection::nonEmpty);
        const auto target = targetOf(f.capture());
        QCOMPARE(f.apply(target, QStringLiteral("the")), Result::applied);
        f.wait(after);
        QCOMPARE(f.holdsUserClipboard(), after > 0);
        f.pasteboard.externalWrite(manager, byFocusedApplication);
        f.wait(1.5);
        QCOMPARE(f.holdsUserClipboard(), restored);
        if (!restored)
            QCOMPARE(f.pasteboard.item, std::optional<PasteboardValues>(manager));
    }

    // The next correction starts while the watch for a manager's copy still runs: its Copy's answer,
    // our own text again, is taken, not put back.
    void nextCopyRightAfterACorrectionIsKept()
    {
        Fixture f;
        f.setField(QStringLiteral("I saw teh cat"), 6, 3, Selection::nonEmpty);
        QCOMPARE(f.apply(targetOf(f.capture()), QStringLiteral("the")), Result::applied);
        f.wait(0.3);
        f.editor.select(6, 3);
        f.field->selectedRange = AXTextRange{6, 3};
        const auto again = targetOf(f.capture());
        QCOMPARE(again.text, QStringLiteral("the"));
        f.wait(1.5);
        QVERIFY(f.holdsUserClipboard());
    }
};

QTEST_GUILESS_MAIN(TextInsertionConfirmTest)
#include "tst_text_insertion_confirm.moc"
