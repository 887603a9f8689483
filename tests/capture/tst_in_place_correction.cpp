// A rich field corrected where its words stand: each change selected through accessibility and its
// replacement typed (or handed to a word processor's own editing), last first, each waited for; the
// field read again before anything changes and once more before each change.
#include "capture/InPlaceCorrection.h"
#include "FakeAccessibility.h"
#include "FakeKeystrokePoster.h"
#include "VirtualTime.h"

#include <QTest>

using namespace qorvel;
using test::FakeAccessibility;

namespace {

// A field of paragraphs, one element each, as a browser or a word processor shows it.
struct Field {
    test::VirtualTime time{1000.0, true};
    FakeAccessibility ax;
    test::FakeKeystrokePoster poster;
    InPlaceCorrection inPlace{ax, poster, time, time};
    QList<FakeAccessibility::NodePtr> paragraphs;
    QStringList texts;
    bool document = false;
    // The selection each paragraph reports (the copy's), and the one asked for through accessibility.
    QList<std::optional<AXTextRange>> reported;
    std::optional<std::pair<int, AXTextRange>> selection;
    QList<std::pair<int, AXTextRange>> carets;
    // How long the application takes to show what was typed.
    double typingLag = 0;
    // Whether the field's application has the keyboard.
    bool focusHere = true;

    explicit Field(const QStringList &content)
    {
        texts = content;
        for (int p = 0; p < content.size(); ++p) {
            auto node = FakeAccessibility::node(QStringLiteral("paragraph %1").arg(p));
            node->text = [this, p] { return std::optional<QString>(texts.at(p)); };
            paragraphs.append(node);
            reported.append(std::nullopt);
        }
        ax.fieldTexts = [this](const AXElement &) { return shown(); };
        ax.onSelect = [this](const AXElement &element, AXTextRange range) {
            const int p = indexOf(element);
            if (range.length == 0)
                carets.append({p, range});
            selection = std::pair(p, range);
            paragraphs[p]->selectedRange = range;
            return true;
        };
        ax.onReplace = [this](const AXElement &element, AXTextRange range, const QString &text) {
            texts[indexOf(element)].replace(int(range.location), int(range.length), text);
            return true;
        };
        poster.onType = [this](const QString &text) {
            const auto [p, range] = *selection;
            apply(p, range, text);
            caretAt(p, range.location + text.size());
        };
        // Right moves the caret on; Backspace takes the selection out.
        poster.onPost = [this](const QList<SyntheticKeyEvent> &keys) {
            const auto [p, range] = *selection;
            if (keys.first().keyCode == 124)
                caretAt(p, range.location + std::max<qint64>(range.length, 1));
            if (keys.first().keyCode == 51) {
                apply(p, range, QString());
                caretAt(p, range.location);
            }
        };
    }

    void caretAt(int p, qint64 at)
    {
        selection = std::pair(p, AXTextRange{at, 0});
        paragraphs[p]->selectedRange = selection->second;
    }

    void apply(int p, AXTextRange range, const QString &text)
    {
        if (typingLag <= 0) {
            texts[p].replace(int(range.location), int(range.length), text);
            return;
        }
        later(p, range, text);
    }
    QCoro::Task<void> later(int p, AXTextRange range, QString text)
    {
        co_await time.sleep(typingLag);
        texts[p].replace(int(range.location), int(range.length), text);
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
            field.pieces.append({FakeAccessibility::element(paragraphs.at(p)), 0, texts.at(p), true, reported.at(p)});
        }
        return field;
    }

    InPlaceCorrection::Outcome correct(const QString &copied, const QString &corrected, bool selectionOnly = false)
    {
        const auto located = inPlace.locate(FakeAccessibility::element(paragraphs.first()), copied, selectionOnly);
        if (!located)
            return InPlaceCorrection::Outcome::cannotPlace;
        return QCoro::waitFor(
            inPlace.apply(located, copied, corrected, poster.userPresses, [this] { return focusHere; }, CancelToken()));
    }
};

using Outcome = InPlaceCorrection::Outcome;

} // namespace

Q_DECLARE_METATYPE(Outcome)

class InPlaceCorrectionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each change is typed over the characters it changes, the last first, and only once the one
    // before shows: a browser takes typed keys in its own time, and a selection asked for meanwhile
    // would take them.
    void typesEachChangeWhereItStands()
    {
        Field f({QStringLiteral("teh first"), QStringLiteral("plain"), QStringLiteral("the lsat teh")});
        f.typingLag = 0.4;
        QCOMPARE(f.correct(QStringLiteral("teh first\n\nplain\n\nthe lsat teh"),
                           QStringLiteral("the first\n\nplain\n\nthe last the")),
                 Outcome::applied);
        QCOMPARE(f.texts, (QStringList{QStringLiteral("the first"), QStringLiteral("plain"), QStringLiteral("the last the")}));
        QCOMPARE(f.poster.typed, (QStringList{QStringLiteral("he"), QStringLiteral("as"), QStringLiteral("he")}));
        // Before a space the new letters go in after the old ones, which are then taken out: Right,
        // then Backspace, once.
        QCOMPARE(f.poster.posts.size(), 2);
        // The caret ends after the corrected text, as a paste leaves it.
        QCOMPARE(f.carets.last(), std::pair(2, AXTextRange{12, 0}));
    }

    // A word processor's autocorrection would rewrite typed text: its own editing takes the changes.
    void aWordProcessorEditsThroughAccessibility()
    {
        Field f({QStringLiteral("\uF095 first teh item"), QStringLiteral("\uF095 second item")});
        f.document = true;
        QCOMPARE(f.correct(QStringLiteral("    \u2022 first teh item\n    \u2022 second item"),
                           QStringLiteral("    \u2022 first the item\n    \u2022 second item")),
                 Outcome::applied);
        QCOMPARE(f.texts.first(), QStringLiteral("\uF095 first the item"));
        QVERIFY(f.poster.typed.isEmpty());
    }

    // Only the selection, found by what the field reports selected.
    void correctsTheSelectionOnly()
    {
        Field f({QStringLiteral("teh one teh two")});
        f.reported[0] = AXTextRange{8, 7};
        QCOMPARE(f.correct(QStringLiteral("teh two"), QStringLiteral("the two"), true), Outcome::applied);
        QCOMPARE(f.texts.first(), QStringLiteral("teh one the two"));
    }

    // Nothing is changed where the field is not as copied, the user types or the focus moves away; a
    // change made under us, or a move of the focus, between two changes stops the rest.
    void stopsWhenTheFieldIsNotAsCopied_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("edited before") << "edited" << Outcome::fieldChanged
                                       << QStringList{QStringLiteral("teh first!"), QStringLiteral("a teh")};
        QTest::newRow("user typed") << "typed" << Outcome::notSent
                                    << QStringList{QStringLiteral("teh first"), QStringLiteral("a teh")};
        QTest::newRow("changed between changes") << "between" << Outcome::unconfirmed
                                                 << QStringList{QStringLiteral("xx first"), QStringLiteral("a the")};
        // Keys go wherever the focus is: none is sent once the user clicked into another window.
        QTest::newRow("focus moved before") << "focus moved" << Outcome::notSent
                                            << QStringList{QStringLiteral("teh first"), QStringLiteral("a teh")};
        QTest::newRow("focus moved between changes")
            << "focus moved between" << Outcome::unconfirmed
            << QStringList{QStringLiteral("teh first"), QStringLiteral("a the")};
    }
    void stopsWhenTheFieldIsNotAsCopied()
    {
        QFETCH(QString, what);
        QFETCH(Outcome, outcome);
        QFETCH(QStringList, after);
        Field f({QStringLiteral("teh first"), QStringLiteral("a teh")});
        const QString copied = QStringLiteral("teh first\na teh");
        const auto located = f.inPlace.locate(FakeAccessibility::element(f.paragraphs.first()), copied, false);
        QVERIFY(located);
        const quint64 seen = f.poster.userPresses;
        if (what == QLatin1String("edited"))
            f.texts[0] += u'!';
        if (what == QLatin1String("typed"))
            ++f.poster.userPresses;
        if (what == QLatin1String("between")) {
            const auto typing = f.poster.onType;
            f.poster.onType = [&f, typing](const QString &text) {
                typing(text);
                f.texts[0] = QStringLiteral("xx first");
            };
        }
        if (what == QLatin1String("focus moved"))
            f.focusHere = false;
        if (what == QLatin1String("focus moved between")) {
            const auto typing = f.poster.onType;
            f.poster.onType = [&f, typing](const QString &text) {
                typing(text);
                f.focusHere = false;
            };
        }
        QCOMPARE(QCoro::waitFor(f.inPlace.apply(located, copied, QStringLiteral("the first\na the"), seen,
                                                [&f] { return f.focusHere; }, CancelToken())),
                 outcome);
        QCOMPARE(f.texts, after);
    }
};

QTEST_GUILESS_MAIN(InPlaceCorrectionTest)
#include "tst_in_place_correction.moc"
