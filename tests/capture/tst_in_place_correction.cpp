// A rich field corrected where its words stand: each change selected through accessibility and its
// replacement pasted over it as plain text (or handed to a word processor's own editing), last first,
// each waited for; the field read again before anything changes and once more before each change;
// the user's key, click or focus elsewhere stops it before the next step.
#include "capture/CommandKeystrokes.h"
#include "capture/CorrectionPaste.h"
#include "capture/InPlaceCorrection.h"
#include "capture/PasteboardCopySession.h"
#include "FakeAccessibility.h"
#include "FakeKeyboardLayout.h"
#include "FakeKeystrokePoster.h"
#include "FakePasteboard.h"
#include "VirtualTime.h"

#include <QTest>

using namespace qorvel;
using test::FakeAccessibility;

namespace {

// A field of paragraphs, one element each, as a browser or a word processor shows it; its application
// pastes the clipboard's text over the selection on Control+V.
struct Field {
    test::VirtualTime time{1000.0, true};
    FakeAccessibility ax;
    test::FakeKeystrokePoster poster;
    test::FakeKeyboardLayout layout;
    test::FakePasteboard pasteboard;
    CommandKeystrokes keys{layout, poster, time, time, [] { return PhysicalKeyboardLayout::qwerty; }};
    CorrectionPaste paster{keys, time, time};
    InPlaceCorrection inPlace{ax, paster, time, time};
    QList<FakeAccessibility::NodePtr> paragraphs;
    QStringList texts;
    bool document = false;
    // The selection each paragraph reports (the copy's), and the one asked for through accessibility.
    QList<std::optional<AXTextRange>> reported;
    // The caret of a selection the element holds and cannot tell.
    QList<std::optional<qint64>> untoldAt;
    std::optional<std::pair<int, AXTextRange>> selection;
    QList<std::pair<int, AXTextRange>> carets;
    QStringList pasted;
    // How long the application takes to show a paste.
    double pasteLag = 0;
    // The application fetches the clipboard as soon as the paste key comes, and makes the paste over
    // whatever it has selected once the lag has passed (a busy browser handles the key late).
    bool pastesWhereSelectedThen = false;
    // Whether the field's application has the keyboard.
    bool focusHere = true;
    // Called after each paste lands.
    std::function<void()> afterPaste;
    // The texts before each change, for the application's undo (Control+Z), and how often it was used.
    QList<QStringList> undoStack;
    int undos = 0;
    // Where the application puts a paste instead of the selection it was asked for (an editor that has
    // not taken that selection yet), by the paste's number (from 1).
    std::map<int, std::pair<int, AXTextRange>> landsElsewhere;

    explicit Field(const QStringList &content)
    {
        texts = content;
        for (int p = 0; p < content.size(); ++p) {
            auto node = FakeAccessibility::node(QStringLiteral("paragraph %1").arg(p));
            node->text = [this, p] { return std::optional<QString>(texts.at(p)); };
            paragraphs.append(node);
            reported.append(std::nullopt);
            untoldAt.append(std::nullopt);
        }
        pasteboard.item = PasteboardValues{{QStringLiteral("text/plain"), QByteArrayLiteral("the user's")}};
        ax.fieldTexts = [this](const AXElement &) { return shown(); };
        ax.onSelect = [this](const AXElement &element, AXTextRange range) {
            const int p = indexOf(element);
            // An element the application no longer shows takes no selection.
            if (p < 0)
                return false;
            if (range.length == 0)
                carets.append({p, range});
            selection = std::pair(p, range);
            paragraphs[p]->selectedRange = range;
            return true;
        };
        poster.onType = [this](const QString &text) {
            const auto [p, range] = *selection;
            land(p, range, text);
        };
        poster.onPost = [this](const QList<SyntheticKeyEvent> &keys) {
            // Shift with Right extends the selection by a character.
            if (!keys.isEmpty() && keys.first().keyCode == ModifierKey::shift && selection) {
                for (const SyntheticKeyEvent &key : keys)
                    if (key.keyCode == 124 && key.down)
                        ++selection->second.length;
                paragraphs[selection->first]->selectedRange = selection->second;
                return;
            }
            const bool undo = keys.size() >= 2 && keys.at(0).keyCode == ModifierKey::control && keys.at(1).keyCode == 6;
            if (undo && !undoStack.isEmpty()) {
                ++undos;
                texts = undoStack.takeLast();
                return;
            }
            const bool paste = keys.size() >= 2 && keys.at(0).keyCode == ModifierKey::control && keys.at(1).keyCode == 9;
            if (!paste || !selection)
                return;
            const auto item = pasteboard.fetch(QStringLiteral("text/plain"), pasteboard.focused.value_or(0));
            QString text;
            for (const auto &[type, bytes] : item.value_or(PasteboardValues{}))
                if (type == QLatin1String("text/plain"))
                    text = QString::fromUtf8(bytes);
            pasted.append(text);
            const auto elsewhere = landsElsewhere.find(int(pasted.size()));
            const auto [p, range] = elsewhere != landsElsewhere.end() ? elsewhere->second : *selection;
            land(p, range, text);
        };
    }
    ~Field()
    {
        time.runUntilIdle();
        test::drainEvents();
    }

    void land(int p, AXTextRange range, const QString &text)
    {
        auto change = [this, p, range, text]() mutable {
            if (pastesWhereSelectedThen && selection)
                std::tie(p, range) = *selection;
            undoStack.append(texts);
            texts[p].replace(int(range.location), int(range.length), text);
            selection = std::pair(p, AXTextRange{range.location + text.size(), 0});
            paragraphs[p]->selectedRange = selection->second;
            if (afterPaste)
                afterPaste();
        };
        if (pasteLag <= 0)
            change();
        else
            later(change);
    }
    QCoro::Task<void> later(std::function<void()> change)
    {
        co_await time.sleep(pasteLag);
        change();
    }

    int indexOf(const AXElement &element) const
    {
        for (int p = 0; p < paragraphs.size(); ++p)
            if (element.handle() == paragraphs.at(p).get())
                return p;
        return -1;
    }

    std::optional<AXFieldText> shown() const
    {
        AXFieldText field;
        field.document = document;
        for (int p = 0; p < paragraphs.size(); ++p) {
            if (p > 0)
                field.pieces.append({AXElement(), 0, QStringLiteral("\n"), false, std::nullopt});
            field.pieces.append({FakeAccessibility::element(paragraphs.at(p)), 0, texts.at(p), true, reported.at(p),
                                 untoldAt.at(p)});
        }
        return field;
    }

    std::shared_ptr<const InPlaceField> locate(const QString &copied, bool selectionOnly = false)
    {
        return QCoro::waitFor(inPlace.locate(FakeAccessibility::element(paragraphs.first()), copied, selectionOnly));
    }

    UserGuard guard()
    {
        return {&poster, poster.userPresses, poster.pointerPresses, [this] { return focusHere; }};
    }

    InPlaceOutcome apply(const std::shared_ptr<const InPlaceField> &field, const QString &copied,
                         const QString &corrected, UserGuard guard)
    {
        CopyRound copy;
        copy.session = QCoro::waitFor(PasteboardCopySession::begin(pasteboard));
        const qint64 before = pasteboard.changeCount();
        const auto outcome = QCoro::waitFor(inPlace.apply(field, copied, corrected, guard, copy));
        QCoro::waitFor(paster.finishParts(copy, before, 0.0, {copied}));
        return outcome;
    }

    InPlaceOutcome correct(const QString &copied, const QString &corrected, bool selectionOnly = false)
    {
        const auto located = locate(copied, selectionOnly);
        if (!located)
            return {InPlaceStop::cannotPlace};
        return apply(located, copied, corrected, guard());
    }
};

// What stopped the correction, and whether any change stands.
enum class Outcome { applied, fieldChanged, cannotPlace, tooManyChanges, userActedFirst, userActedMidway, refused,
                     unconfirmed, takenBack, stoppedMidway };

Outcome outcomeOf(const InPlaceOutcome &o)
{
    switch (o.stop) {
    case InPlaceStop::none:
        return Outcome::applied;
    case InPlaceStop::fieldChanged:
        return o.made == 0 ? Outcome::fieldChanged : Outcome::stoppedMidway;
    case InPlaceStop::cannotPlace:
        return Outcome::cannotPlace;
    case InPlaceStop::tooManyChanges:
        return Outcome::tooManyChanges;
    case InPlaceStop::user:
    case InPlaceStop::cancelled:
        return o.made == 0 ? Outcome::userActedFirst : Outcome::userActedMidway;
    case InPlaceStop::refused:
    case InPlaceStop::layout:
        return o.made == 0 ? Outcome::refused : Outcome::stoppedMidway;
    case InPlaceStop::takenBack:
        return o.made == 0 ? Outcome::takenBack : Outcome::stoppedMidway;
    case InPlaceStop::unconfirmed:
        return Outcome::unconfirmed;
    }
    return Outcome::unconfirmed;
}

} // namespace

Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(InPlaceOutcome)
Q_DECLARE_METATYPE(std::optional<AXTextRange>)
Q_DECLARE_METATYPE(std::optional<qint64>)

class InPlaceCorrectionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each change is pasted over the characters it changes, the last first, and only once the one
    // before shows: a browser takes a paste in its own time (a busy one fetches the clipboard at once
    // and handles the key later, over what it then has selected), and a selection asked for meanwhile
    // would take it. The user's clipboard comes back afterwards.
    void pastesEachChangeWhereItStands_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::newRow("a field") << QString();
        QTest::newRow("a page's own editing") << QStringLiteral("div");
    }
    void pastesEachChangeWhereItStands()
    {
        QFETCH(QString, tag);
        Field f({QStringLiteral("teh first"), QStringLiteral("plain"), QStringLiteral("the lsat teh")});
        f.pasteLag = 0.4;
        f.pastesWhereSelectedThen = true;
        f.ax.fieldTexts = [&f, tag](const AXElement &) {
            auto shown = f.shown();
            shown->domTagName = tag;
            return shown;
        };
        QCOMPARE(outcomeOf(f.correct(QStringLiteral("teh first\n\nplain\n\nthe lsat teh"),
                           QStringLiteral("the first\n\nplain\n\nthe last the"))),
                 Outcome::applied);
        QCOMPARE(f.texts, (QStringList{QStringLiteral("the first"), QStringLiteral("plain"), QStringLiteral("the last the")}));
        // One keystroke a change, nothing typed.
        QCOMPARE(f.pasted, (QStringList{QStringLiteral("he"), QStringLiteral("as"), QStringLiteral("he")}));
        QCOMPARE(std::count_if(f.poster.posts.cbegin(), f.poster.posts.cend(),
                               [](const auto &keys) { return keys.first().keyCode == ModifierKey::control; }),
                 3);
        QVERIFY(f.poster.typed.isEmpty());
        // The caret ends after the corrected text, as a paste leaves it.
        QCOMPARE(f.carets.last(), std::pair(2, AXTextRange{12, 0}));
        f.time.runUntilIdle();
        QCOMPARE(f.pasteboard.item->first().second, QByteArrayLiteral("the user's"));
    }

    // Every field takes pastes, never typed keys: a page's own editable area as much as a script editor,
    // known by its name or by its root's word that it is a text box. Such an editor, which may take the
    // browser's selection into its model only so often, gets its time since our last change before each
    // selection, and a moment after it shows before the paste; the browser's own editing holds the
    // selection itself, and gets the next range at once.
    void pastesInEveryField_data()
    {
        QTest::addColumn<QStringList>("classes");
        QTest::addColumn<bool>("textbox");
        QTest::addColumn<bool>("editor");
        QTest::newRow("the browser's own editing") << QStringList{QStringLiteral("note")} << false << false;
        QTest::newRow("an editor by its name") << QStringList{QStringLiteral("ql-editor")} << false << true;
        QTest::newRow("an editor by its word") << QStringList() << true << true;
    }
    void pastesInEveryField()
    {
        QFETCH(QStringList, classes);
        QFETCH(bool, textbox);
        QFETCH(bool, editor);
        Field f({QStringLiteral("a teh"), QStringLiteral("b teh")});
        f.ax.fieldTexts = [&f, classes, textbox](const AXElement &) {
            auto shown = f.shown();
            shown->domClassList = classes;
            shown->declaredTextbox = textbox;
            return shown;
        };
        QList<double> ranges;
        QList<double> pastes;
        const auto select = f.ax.onSelect;
        f.ax.onSelect = [&](const AXElement &element, AXTextRange range) {
            if (range.length > 0)
                ranges.append(f.time.now());
            return select(element, range);
        };
        f.afterPaste = [&] { pastes.append(f.time.now()); };
        const QString copied = QStringLiteral("a teh\nb teh");
        QCOMPARE(outcomeOf(f.correct(copied, QStringLiteral("a the\nb the"))), Outcome::applied);
        QCOMPARE(f.texts, (QStringList{QStringLiteral("a the"), QStringLiteral("b the")}));
        QVERIFY(f.poster.typed.isEmpty());
        QCOMPARE(f.pasted, (QStringList{QStringLiteral("he"), QStringLiteral("he")}));
        QCOMPARE(ranges.size(), 2);
        QCOMPARE(ranges.at(1) - pastes.at(0) > InPlaceCorrection::scriptEditorSelectionSync - 1e-6, editor);
        QCOMPARE(pastes.at(1) > ranges.at(1), editor);
    }

    // An editor of the page's markup (TinyMCE) in Chromium: the paste over a run's last characters
    // turns the space after the run into a non-breaking one, and a key typed in a run turns such a
    // space beside it back. The change is selected with the keys from inside its run; the character
    // beyond the space is typed over itself, unless there is none or the run holds a non-breaking
    // space of the user's (the editor would turn that one too): the space then stays, and the
    // correction, which stands, is told made.
    void aSpaceMadeNonBreakingIsPutBackByTheEditor_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("after");
        QTest::newRow("a word beyond") << QStringLiteral("a teh bc") << QStringList{QStringLiteral("b")} << Outcome::applied
                                       << QStringLiteral("a the bc");
        QTest::newRow("the user's own in the run")
            << QStringLiteral("a teh b\u00A0c") << QStringList() << Outcome::applied << QStringLiteral("a the\u00A0b\u00A0c");
        QTest::newRow("nothing beyond") << QStringLiteral("a teh ") << QStringList() << Outcome::applied
                                        << QStringLiteral("a the\u00A0");
    }
    void aSpaceMadeNonBreakingIsPutBackByTheEditor()
    {
        QFETCH(QString, content);
        QFETCH(QStringList, typed);
        QFETCH(Outcome, outcome);
        QFETCH(QString, after);
        Field f({content});
        f.ax.fieldTexts = [&f](const AXElement &) {
            auto shown = f.shown();
            shown->domClassList = QStringList{QStringLiteral("mce-content-body")};
            return shown;
        };
        f.poster.onPost = [&f, post = f.poster.onPost](const QList<SyntheticKeyEvent> &keys) {
            const qsizetype pastes = f.pasted.size();
            post(keys);
            const qsizetype at = f.selection->second.location;
            if (f.pasted.size() > pastes && at < f.texts[0].size() && f.texts[0].at(at) == u' ')
                f.texts[0][at] = QChar(0x00A0);
        };
        f.poster.onType = [&f, type = f.poster.onType](const QString &text) {
            type(text);
            const qsizetype before = f.selection->second.location - text.size() - 1;
            if (before >= 0 && f.texts[0].at(before) == QChar(0x00A0))
                f.texts[0][before] = u' ';
        };
        QString corrected = content;
        corrected.replace(QStringLiteral("teh"), QStringLiteral("the"));
        QCOMPARE(outcomeOf(f.correct(content, corrected)), outcome);
        QCOMPARE(f.texts.first(), after);
        QCOMPARE(f.pasted, QStringList{QStringLiteral("he")});
        QCOMPARE(f.poster.typed, typed);
        // Selected from inside the run: a caret, then Shift+Right over each character.
        QCOMPARE(f.carets.first(), std::pair(0, AXTextRange{3, 0}));
    }

    // A selection asked through accessibility may end past a formatted run that ends at the change, so it
    // is made with the keys from inside the run; where the run goes on past the space (a run may end at
    // a word for a spelling mark only) the range is asked in one step.
    void selectsFromInsideARunOnlyWhereItEnds_data()
    {
        QTest::addColumn<QString>("runs");
        QTest::addColumn<bool>("byKeys");
        QTest::newRow("one run past the space") << QStringLiteral("one") << false;
        QTest::newRow("a mark's run, then the same formatting") << QStringLiteral("marked") << false;
        QTest::newRow("a bold run ending at the change") << QStringLiteral("bold") << true;
    }
    void selectsFromInsideARunOnlyWhereItEnds()
    {
        QFETCH(QString, runs);
        QFETCH(bool, byKeys);
        Field f({QStringLiteral("a teh bc")});
        const QMap<QString, QString> bold{{QStringLiteral("weight"), QStringLiteral("700")}};
        f.paragraphs[0]->run = [&](qint64 at) {
            if (runs == QLatin1String("one"))
                return std::optional(AXTextRun{{0, 8}, {}});
            const bool word = at >= 2 && at < 5;
            const AXTextRun inWord{{2, 3}, runs == QLatin1String("bold") ? bold : QMap<QString, QString>()};
            return std::optional(word ? inWord : AXTextRun{{at < 2 ? 0 : 5, at < 2 ? 2 : 3}, {}});
        };
        QCOMPARE(outcomeOf(f.correct(QStringLiteral("a teh bc"), QStringLiteral("a the bc"))), Outcome::applied);
        QCOMPARE(f.texts.first(), QStringLiteral("a the bc"));
        // (The caret at the end is placed either way.)
        QCOMPARE(f.carets.first() == std::pair(0, AXTextRange{3, 0}), byKeys);
    }

    // A browser tells accessibility of its page's content a moment late: a field that reads as nothing
    // yet is read again.
    void aFieldReadTooEarlyIsReadAgain()
    {
        Field f({QStringLiteral("teh first")});
        int reads = 0;
        f.ax.fieldTexts = [&f, &reads](const AXElement &) {
            return ++reads < 3 ? std::optional(AXFieldText{}) : f.shown();
        };
        QCOMPARE(outcomeOf(f.correct(QStringLiteral("teh first"), QStringLiteral("the first"))), Outcome::applied);
        QCOMPARE(f.texts.first(), QStringLiteral("the first"));
    }

    // An editor that renders its paragraphs afresh after each change (new elements; the old ones gone,
    // or holding other text a moment, as Chromium may show them while the editor renders): each change
    // is read again where the field now shows it, and made once.
    void aFieldRenderedAfreshBetweenChangesIsReadAgain_data()
    {
        QTest::addColumn<std::optional<QString>>("oldElementsRead");
        QTest::newRow("the old elements gone") << std::optional<QString>();
        QTest::newRow("the old elements holding other text") << std::optional<QString>(QStringLiteral("other text"));
    }
    void aFieldRenderedAfreshBetweenChangesIsReadAgain()
    {
        QFETCH(std::optional<QString>, oldElementsRead);
        Field f({QStringLiteral("teh one"), QStringLiteral("teh two"), QStringLiteral("teh three")});
        f.afterPaste = [&f, oldElementsRead] {
            const int pasted = f.selection ? f.selection->first : -1;
            for (int p = 0; p < f.paragraphs.size(); ++p) {
                if (p == pasted)
                    continue;
                f.paragraphs[p]->text = [oldElementsRead] { return oldElementsRead; };
                f.paragraphs[p] = FakeAccessibility::node(QStringLiteral("paragraph %1 again").arg(p));
                f.paragraphs[p]->text = [&f, p] { return std::optional<QString>(f.texts.at(p)); };
            }
        };
        QCOMPARE(outcomeOf(f.correct(QStringLiteral("teh one\nteh two\nteh three"),
                                     QStringLiteral("the one\nthe two\nthe three"))),
                 Outcome::applied);
        QCOMPARE(f.texts, (QStringList{QStringLiteral("the one"), QStringLiteral("the two"), QStringLiteral("the three")}));
        QCOMPARE(f.pasted, (QStringList{QStringLiteral("he"), QStringLiteral("he"), QStringLiteral("he")}));
    }

    // Only the selection, found by what the field reports selected; where it holds one it cannot tell,
    // from its caret as far as the copy reaches, on the side that reads as the copy.
    void correctsTheSelectionOnly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<AXTextRange>>("reported");
        QTest::addColumn<std::optional<qint64>>("untoldCaret");
        QTest::addColumn<QString>("expected");
        const std::optional<AXTextRange> none;
        const std::optional<qint64> told;
        QTest::newRow("reported") << QStringLiteral("teh one teh two") << std::optional(AXTextRange{8, 7}) << told
                                  << QStringLiteral("teh one the two");
        QTest::newRow("untold, caret after") << QStringLiteral("teh one teh two") << none << std::optional<qint64>(15)
                                             << QStringLiteral("teh one the two");
        QTest::newRow("untold, caret before") << QStringLiteral("teh one teh two, teh two") << none
                                              << std::optional<qint64>(8) << QStringLiteral("teh one the two, teh two");
        // Either side reads as the copy: not guessed.
        QTest::newRow("untold, both sides") << QStringLiteral("teh twoteh two") << none << std::optional<qint64>(7)
                                            << QString();
        QTest::newRow("untold, neither side") << QStringLiteral("teh one teh two") << none << std::optional<qint64>(3)
                                              << QString();
    }
    void correctsTheSelectionOnly()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<AXTextRange>, reported);
        QFETCH(std::optional<qint64>, untoldCaret);
        QFETCH(QString, expected);
        Field f({text});
        f.reported[0] = reported;
        if (untoldCaret)
            f.untoldAt[0] = *untoldCaret;
        QCOMPARE(outcomeOf(f.correct(QStringLiteral("teh two"), QStringLiteral("the two"), true)),
                 expected.isEmpty() ? Outcome::cannotPlace : Outcome::applied);
        QCOMPARE(f.texts.first(), expected.isEmpty() ? text : expected);
    }

    // A manager that keeps the selections in step copies our selection over our part before the
    // application fetched it: the application pasted that (the field reads as before), never our part,
    // which goes once more; as often as the manager copies again (it may copy each selection twice, and
    // a loaded one late). A late copy of an earlier selection lands otherwise: the application's undo
    // takes it back, and the part goes once more.
    void aPartTakenByAManagerGoesAgain_data()
    {
        QTest::addColumn<QStringList>("copies");
        QTest::addColumn<double>("busyFor");
        QTest::addColumn<int>("undos");
        QTest::newRow("its copy of our selection") << QStringList{QStringLiteral("eh")} << 0.0 << 0;
        QTest::newRow("two copies") << QStringList{QStringLiteral("eh"), QStringLiteral("eh")} << 0.0 << 0;
        QTest::newRow("a late copy of another selection") << QStringList{QStringLiteral("a teh b")} << 0.0 << 1;
        // A busy page pastes it a moment after the key, and shows nothing asked of it meanwhile.
        QTest::newRow("pasted late by a busy page") << QStringList{QStringLiteral("a teh b")} << 0.3 << 1;
    }
    void aPartTakenByAManagerGoesAgain()
    {
        QFETCH(QStringList, copies);
        QFETCH(double, busyFor);
        QFETCH(int, undos);
        Field f({QStringLiteral("a teh b")});
        double busyUntil = 0;
        f.ax.onSelect = [&f, &busyUntil, select = f.ax.onSelect](const AXElement &element, AXTextRange range) {
            return f.time.now() < busyUntil || select(element, range);
        };
        int pastes = 0;
        f.poster.onPost = [&, copies, busyFor, post = f.poster.onPost](const QList<SyntheticKeyEvent> &keys) {
            const bool paste = keys.size() >= 2 && keys.at(0).keyCode == ModifierKey::control && keys.at(1).keyCode == 9;
            if (paste && pastes < copies.size()) {
                f.pasteboard.externalWrite({{QStringLiteral("text/plain"), copies.at(pastes++).toUtf8()}});
                f.pasteLag = busyFor;
                busyUntil = f.time.now() + busyFor;
            } else if (paste) {
                f.pasteLag = 0;
            }
            post(keys);
        };
        QCOMPARE(outcomeOf(f.correct(QStringLiteral("a teh b"), QStringLiteral("a the b"))), Outcome::applied);
        QCOMPARE(f.texts.first(), QStringLiteral("a the b"));
        QCOMPARE(f.pasted, copies + QStringList{QStringLiteral("he")});
        QCOMPARE(f.undos, undos);
    }

    // A manager takes the clipboard with its copy of our selection right after the application fetched
    // our part. A browser drops a paste whose clipboard changed hands meanwhile (Chromium does): where
    // the page runs (it shows a caret asked for) and still reads as before, the part goes once more. A
    // busy page that holds the paste it took, or one that answers nothing, is only waited for: nothing
    // of ours is pasted twice.
    void aPasteDroppedWhenTheClipboardChangesHandsGoesAgain_data()
    {
        QTest::addColumn<bool>("drops");
        QTest::addColumn<double>("busyFor");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("fetches");
        QTest::newRow("dropped by a page that runs") << true << 0.0 << Outcome::applied << 2;
        QTest::newRow("held by a busy page") << false << 5.0 << Outcome::applied << 1;
        QTest::newRow("dropped by a page that answers nothing") << true << 60.0 << Outcome::unconfirmed << 1;
    }
    void aPasteDroppedWhenTheClipboardChangesHandsGoesAgain()
    {
        QFETCH(bool, drops);
        QFETCH(double, busyFor);
        QFETCH(Outcome, outcome);
        QFETCH(int, fetches);
        Field f({QStringLiteral("a teh b")});
        double busyUntil = 0;
        f.ax.onSelect = [&f, &busyUntil, select = f.ax.onSelect](const AXElement &element, AXTextRange range) {
            // A busy page takes the request and shows nothing of it meanwhile.
            return f.time.now() < busyUntil || select(element, range);
        };
        int pastes = 0;
        f.poster.onPost = [&, post = f.poster.onPost](const QList<SyntheticKeyEvent> &keys) {
            const bool paste = keys.size() >= 2 && keys.at(0).keyCode == ModifierKey::control && keys.at(1).keyCode == 9;
            if (!paste || pastes++ > 0)
                return post(keys);
            f.pasteboard.fetch(QStringLiteral("text/plain"), f.pasteboard.focused.value_or(0));
            f.pasted.append(QStringLiteral("he"));
            f.pasteboard.externalWrite({{QStringLiteral("text/plain"), QByteArrayLiteral("eh")}});
            busyUntil = f.time.now() + busyFor;
            if (!drops) {
                f.pasteLag = busyFor;
                f.land(f.selection->first, f.selection->second, QStringLiteral("he"));
            }
        };
        QCOMPARE(outcomeOf(f.correct(QStringLiteral("a teh b"), QStringLiteral("a the b"))), outcome);
        QCOMPARE(f.texts.first(), outcome == Outcome::applied ? QStringLiteral("a the b") : QStringLiteral("a teh b"));
        QCOMPARE(f.pasted.size(), fetches);
    }

    // A manager copies each selection of ours twice, the second time a moment after the first (a
    // browser tells of one selection twice), and the browser drops a paste whose clipboard changes
    // hands before it has made it: before the change goes once more, both copies are awaited.
    void bothCopiesOfAManagerAreAwaited()
    {
        Field f({QStringLiteral("a teh")});
        const auto copyLater = [](Field &f, double after) -> QCoro::Task<void> {
            co_await f.time.sleep(after);
            f.pasteboard.externalWrite({{QStringLiteral("text/plain"), QByteArrayLiteral("eh")}});
        };
        f.ax.onSelect = [&, select = f.ax.onSelect](const AXElement &element, AXTextRange range) {
            if (range.length > 0) {
                copyLater(f, 0.02);
                copyLater(f, 0.07);
            }
            return select(element, range);
        };
        f.poster.onPost = [&, post = f.poster.onPost](const QList<SyntheticKeyEvent> &keys) {
            const bool paste = keys.size() >= 2 && keys.at(0).keyCode == ModifierKey::control && keys.at(1).keyCode == 9;
            if (!paste)
                return post(keys);
            const auto item = f.pasteboard.fetch(QStringLiteral("text/plain"), f.pasteboard.focused.value_or(0));
            const qint64 fetchedAt = f.pasteboard.changeCount();
            const auto range = *f.selection;
            // Parameters, not captures: the coroutine outlives this lambda.
            const auto made = [](Field &f, qint64 fetchedAt, std::pair<int, AXTextRange> range) -> QCoro::Task<void> {
                co_await f.time.sleep(0.1);
                f.pasted.append(QStringLiteral("he"));
                if (f.pasteboard.changeCount() == fetchedAt)
                    f.land(range.first, range.second, QStringLiteral("he"));
            };
            if (item)
                made(f, fetchedAt, range);
        };
        QCOMPARE(outcomeOf(f.correct(QStringLiteral("a teh"), QStringLiteral("a the"))), Outcome::applied);
        QCOMPARE(f.texts.first(), QStringLiteral("a the"));
    }

    // So many changes are not made one by one.
    void manyChangesAreNotMadeOneByOne()
    {
        QString text;
        for (int i = 0; i <= InPlaceCorrection::maximumChanges; ++i)
            text += QStringLiteral("teh ");
        Field f({text});
        QString corrected = text;
        corrected.replace(QStringLiteral("teh"), QStringLiteral("the"));
        QCOMPARE(outcomeOf(f.correct(text, corrected)), Outcome::tooManyChanges);
        QVERIFY(f.poster.posts.isEmpty());
    }

    // Nothing is changed where the field is not as copied, or where the user typed, clicked or moved the
    // focus first (into another window, or another field of the same page); a change made under us, or
    // the user's key or click, between two changes stops the rest, and what was made stands whole.
    void stopsForTheUserAndForChanges_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QStringList>("after");
        const QStringList untouched{QStringLiteral("teh first"), QStringLiteral("a teh")};
        const QStringList lastOnly{QStringLiteral("teh first"), QStringLiteral("a the")};
        QTest::newRow("edited before") << "edited" << Outcome::fieldChanged
                                       << QStringList{QStringLiteral("teh first!"), QStringLiteral("a teh")};
        QTest::newRow("typed before") << "typed" << Outcome::userActedFirst << untouched;
        QTest::newRow("clicked before") << "clicked" << Outcome::userActedFirst << untouched;
        QTest::newRow("other window") << "window" << Outcome::userActedFirst << untouched;
        QTest::newRow("other field") << "other field" << Outcome::userActedFirst << untouched;
        QTest::newRow("selection refused") << "refused" << Outcome::refused << untouched;
        QTest::newRow("changed between changes")
            << "between" << Outcome::stoppedMidway << QStringList{QStringLiteral("xx first"), QStringLiteral("a the")};
        QTest::newRow("typed between changes") << "typed between" << Outcome::userActedMidway << lastOnly;
        QTest::newRow("clicked between changes") << "clicked between" << Outcome::userActedMidway << lastOnly;
        QTest::newRow("key held between changes") << "held between" << Outcome::userActedMidway << lastOnly;
        QTest::newRow("typed beside a change") << "typed beside" << Outcome::userActedMidway
                                               << QStringList{QStringLiteral("teh first"), QStringLiteral("a theq")};
        QTest::newRow("other field between changes") << "other field between" << Outcome::userActedMidway << lastOnly;
        // The application took our paste, the user's key came in behind it, and a loaded page shows the
        // change well after: it was made, and is told so.
        QTest::newRow("typed as a change shows late") << "typed in flight" << Outcome::userActedMidway << lastOnly;
    }
    void stopsForTheUserAndForChanges()
    {
        QFETCH(QString, what);
        QFETCH(Outcome, outcome);
        QFETCH(QStringList, after);
        Field f({QStringLiteral("teh first"), QStringLiteral("a teh")});
        const QString copied = QStringLiteral("teh first\na teh");
        const auto located = f.locate(copied);
        QVERIFY(located);
        const auto guard = f.guard();
        const auto other = FakeAccessibility::node(QStringLiteral("another field"));
        const std::map<QString, std::function<void()>> acts{
            {QStringLiteral("edited"), [&f] { f.texts[0] += u'!'; }},
            {QStringLiteral("typed"), [&f] { ++f.poster.userPresses; }},
            {QStringLiteral("clicked"), [&f] { ++f.poster.pointerPresses; }},
            {QStringLiteral("window"), [&f] { f.focusHere = false; }},
            {QStringLiteral("other field"), [&f, &other] { f.ax.lastFocus = FakeAccessibility::element(other); }},
            {QStringLiteral("refused"), [&f] { f.ax.onSelect = nullptr; }},
            {QStringLiteral("between"), [&f] { f.afterPaste = [&f] { f.texts[0] = QStringLiteral("xx first"); }; }},
            {QStringLiteral("typed between"), [&f] { f.afterPaste = [&f] { ++f.poster.userPresses; }; }},
            {QStringLiteral("clicked between"), [&f] { f.afterPaste = [&f] { ++f.poster.pointerPresses; }; }},
            {QStringLiteral("held between"), [&f] { f.afterPaste = [&f] { f.poster.keyHeld = true; }; }},
            {QStringLiteral("typed beside"), [&f] {
                 f.afterPaste = [&f] {
                     ++f.poster.userPresses;
                     f.texts[1] += u'q';
                 };
             }},
            {QStringLiteral("typed in flight"), [&f] {
                 f.pasteLag = 0.8;
                 f.poster.onPost = [&f, post = f.poster.onPost](const QList<SyntheticKeyEvent> &keys) {
                     const qsizetype pastes = f.pasted.size();
                     post(keys);
                     if (f.pasted.size() > pastes)
                         ++f.poster.userPresses;
                 };
             }},
            {QStringLiteral("other field between"),
             [&f, &other] { f.afterPaste = [&f, &other] { f.ax.lastFocus = FakeAccessibility::element(other); }; }},
        };
        acts.at(what)();
        QCOMPARE(outcomeOf(f.apply(located, copied, QStringLiteral("the first\na the"), guard)), outcome);
        QCOMPARE(f.texts, after);
        // The user's clipboard is theirs again, whatever happened.
        f.time.runUntilIdle();
        QCOMPARE(f.pasteboard.item->first().second, QByteArrayLiteral("the user's"));
    }

    // A page that fetched a change and still reads exactly as before is busy: it is given longer than
    // a change is otherwise, and the change it shows late is made; one it shows later still is told
    // unconfirmed.
    void aBusyPageIsGivenLongerToShowAChange_data()
    {
        QTest::addColumn<double>("lag");
        QTest::addColumn<InPlaceOutcome>("outcome");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("shows after five seconds") << 5.0 << InPlaceOutcome{InPlaceStop::none, 2, 2}
                                                  << QStringList{QStringLiteral("the first"), QStringLiteral("a the")};
        QTest::newRow("shows after twelve seconds") << 12.0 << InPlaceOutcome{InPlaceStop::unconfirmed, 0, 2}
                                                    << QStringList();
    }
    void aBusyPageIsGivenLongerToShowAChange()
    {
        QFETCH(double, lag);
        QFETCH(InPlaceOutcome, outcome);
        QFETCH(QStringList, after);
        Field f({QStringLiteral("teh first"), QStringLiteral("a teh")});
        f.pasteLag = lag;
        QCOMPARE(f.correct(QStringLiteral("teh first\na teh"), QStringLiteral("the first\na the")), outcome);
        if (!after.isEmpty())
            QCOMPARE(f.texts, after);
        QCOMPARE(f.pasted.size(), outcome.stop == InPlaceStop::none ? 2 : 1);
    }

    // An editor that had not taken the selection asked for puts the paste where its own selection was,
    // or a browser's editing gives it other formatting than the characters it replaced: that step alone
    // is taken back with the application's own undo, and the correction stops there with a cause of its
    // own; the change made before stands whole.
    void aChangeTakenOtherwiseIsTakenBack_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("at the editor's older caret") << QStringLiteral("elsewhere");
        QTest::newRow("in another paragraph") << QStringLiteral("other paragraph");
        QTest::newRow("with other formatting") << QStringLiteral("formatting");
    }
    void aChangeTakenOtherwiseIsTakenBack()
    {
        QFETCH(QString, how);
        Field f({QStringLiteral("teh first"), QStringLiteral("a teh")});
        if (how == QLatin1String("elsewhere"))
            f.landsElsewhere[2] = {0, AXTextRange{9, 0}};
        if (how == QLatin1String("other paragraph"))
            f.landsElsewhere[2] = {1, AXTextRange{0, 0}};
        if (how == QLatin1String("formatting")) {
            // One bold run; the second paste splits it: its characters lose the weight.
            f.paragraphs[0]->run = [&f](qint64 at) {
                const qint64 size = f.texts[0].size();
                const bool pasted = f.pasted.size() >= 2 && at < 2;
                return std::optional(pasted ? AXTextRun{{0, 2}, {}}
                                            : AXTextRun{{0, size}, {{QStringLiteral("weight"), QStringLiteral("700")}}});
            };
        }
        const InPlaceOutcome outcome = f.correct(QStringLiteral("teh first\na teh"), QStringLiteral("the first\na the"));
        QCOMPARE(outcome, (InPlaceOutcome{InPlaceStop::takenBack, 1, 2}));
        QCOMPARE(f.texts, (QStringList{QStringLiteral("teh first"), QStringLiteral("a the")}));
        QCOMPARE(f.undos, 1);
        QCOMPARE(f.pasted.size(), 2);
    }

    // A browser's own editing may put the pasted characters in an element of their own beside the one
    // they replaced (Chromium writes `<em>t</em><i>he</i>`): their formatting is looked at where the
    // field shows them, so the same look stands and a lost one is taken back.
    void formattingIsLookedAtWhereThePasteWent_data()
    {
        QTest::addColumn<bool>("bold");
        QTest::addColumn<InPlaceOutcome>("outcome");
        QTest::addColumn<QString>("after");
        QTest::newRow("the same look") << true << InPlaceOutcome{InPlaceStop::none, 1, 1} << QStringLiteral("a the");
        QTest::newRow("its weight lost") << false << InPlaceOutcome{InPlaceStop::takenBack, 0, 1} << QStringLiteral("a teh");
    }
    void formattingIsLookedAtWhereThePasteWent()
    {
        QFETCH(bool, bold);
        QFETCH(InPlaceOutcome, outcome);
        QFETCH(QString, after);
        Field f({QStringLiteral("a teh")});
        const QMap<QString, QString> weight{{QStringLiteral("weight"), QStringLiteral("700")}};
        const auto split = [&f] { return f.pasted.size() == 1 && f.undos == 0; };
        auto pasted = FakeAccessibility::node(QStringLiteral("the pasted characters' own element"));
        pasted->text = [] { return std::optional(QStringLiteral("he")); };
        pasted->run = [&](qint64) { return std::optional(AXTextRun{{0, 2}, bold ? weight : QMap<QString, QString>()}); };
        f.paragraphs[0]->text = [&] { return std::optional(split() ? QStringLiteral("a t") : f.texts[0]); };
        f.paragraphs[0]->run = [&](qint64) { return std::optional(AXTextRun{{0, split() ? 3 : 5}, weight}); };
        f.ax.fieldTexts = [&](const AXElement &) {
            auto shown = f.shown();
            if (split())
                shown->pieces = {{FakeAccessibility::element(f.paragraphs[0]), 0, QStringLiteral("a t"), true, std::nullopt},
                                 {FakeAccessibility::element(pasted), 0, QStringLiteral("he"), true, std::nullopt}};
            return shown;
        };
        QCOMPARE(f.correct(QStringLiteral("a teh"), QStringLiteral("a the")), outcome);
        QCOMPARE(f.texts.first(), after);
    }

    // Once the user has acted, nothing of ours touches the field or its focus: a selection not shown yet
    // is not asked for again (the user's key may have replaced it), and the caret is not moved at the
    // end (theirs stays where their key left it).
    void nothingTouchesTheFieldOnceTheUserActs_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<InPlaceOutcome>("outcome");
        QTest::addColumn<int>("selections");
        QTest::newRow("while a selection is awaited") << QStringLiteral("selection") << InPlaceOutcome{InPlaceStop::user, 0, 2} << 1;
        QTest::newRow("after the last change") << QStringLiteral("after the last change") << InPlaceOutcome{InPlaceStop::none, 2, 2} << 2;
    }
    void nothingTouchesTheFieldOnceTheUserActs()
    {
        QFETCH(QString, when);
        QFETCH(InPlaceOutcome, outcome);
        QFETCH(int, selections);
        Field f({QStringLiteral("teh first"), QStringLiteral("a teh")});
        int asked = 0;
        qsizetype caretsWhenActed = -1;
        const auto select = f.ax.onSelect;
        f.ax.onSelect = [&](const AXElement &element, AXTextRange range) {
            ++asked;
            // The application is slow to show the first selection; the user types meanwhile.
            if (when == QLatin1String("selection")) {
                ++f.poster.userPresses;
                caretsWhenActed = f.carets.size();
                return true;
            }
            return select(element, range);
        };
        if (when == QLatin1String("after the last change"))
            f.afterPaste = [&] {
                if (f.pasted.size() == 2) {
                    ++f.poster.userPresses;
                    caretsWhenActed = f.carets.size();
                }
            };
        QCOMPARE(f.correct(QStringLiteral("teh first\na teh"), QStringLiteral("the first\na the")), outcome);
        QCOMPARE(asked, selections);
        QCOMPARE(f.carets.size(), caretsWhenActed);
    }

    // A busy page takes the selections asked of it only once it runs again, each in turn: one asked
    // again meanwhile would come after a click of the user's made meanwhile and take the focus back
    // from them. An editor that put a caret of its own in place of the selection has run: asked again.
    void aSelectionIsAskedAgainOnlyOnceThePageHasRun_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<double>("clickAt");
        QTest::addColumn<InPlaceOutcome>("outcome");
        QTest::addColumn<int>("asked");
        QTest::newRow("busy") << QStringLiteral("busy") << -1.0 << InPlaceOutcome{InPlaceStop::none, 2, 2} << 1;
        QTest::newRow("busy, and the user clicks") << QStringLiteral("busy") << 0.15 << InPlaceOutcome{InPlaceStop::user, 0, 2} << 1;
        QTest::newRow("a caret of the editor's") << QStringLiteral("caret") << -1.0 << InPlaceOutcome{InPlaceStop::none, 2, 2} << 2;
    }
    void aSelectionIsAskedAgainOnlyOnceThePageHasRun()
    {
        QFETCH(QString, page);
        QFETCH(double, clickAt);
        QFETCH(InPlaceOutcome, outcome);
        QFETCH(int, asked);
        Field f({QStringLiteral("teh first"), QStringLiteral("a teh")});
        const auto select = f.ax.onSelect;
        int asks = 0;
        int firstAsks = 0;
        std::optional<double> busyUntil;
        QList<std::pair<AXElement, AXTextRange>> queued;
        const auto later = [&f](double seconds, std::function<void()> then) -> QCoro::Task<void> {
            co_await f.time.sleep(seconds);
            then();
        };
        std::vector<QCoro::Task<void>> scheduled;
        f.ax.onSelect = [&](const AXElement &element, AXTextRange range) {
            const bool first = asks++ == 0;
            firstAsks += f.pasted.isEmpty();
            if (first && page == QLatin1String("caret")) {
                const int p = f.indexOf(element);
                f.selection = std::pair(p, AXTextRange{f.texts.at(p).size(), 0});
                f.paragraphs[p]->selectedRange = f.selection->second;
                return true;
            }
            if (first && page == QLatin1String("busy")) {
                busyUntil = f.time.now() + 0.5;
                scheduled.push_back(later(0.5, [&] {
                    for (const auto &[e, r] : std::exchange(queued, {}))
                        select(e, r);
                }));
                if (clickAt >= 0)
                    scheduled.push_back(later(clickAt, [&f] { ++f.poster.pointerPresses; }));
            }
            if (busyUntil && f.time.now() < *busyUntil) {
                queued.append({element, range});
                return true;
            }
            return select(element, range);
        };
        QCOMPARE(f.correct(QStringLiteral("teh first\na teh"), QStringLiteral("the first\na the")), outcome);
        // The first change's selection, asked how often before the second's.
        QCOMPARE(firstAsks, asked);
        f.time.runUntilIdle();
        QCOMPARE(f.texts.join(u'\n'), outcome.made ? QStringLiteral("the first\na the") : QStringLiteral("teh first\na teh"));
    }
};

QTEST_GUILESS_MAIN(InPlaceCorrectionTest)
#include "tst_in_place_correction.moc"
