#include "capture/ExplicitSelectionCapturePolicy.h"
#include "capture/FocusedTextInputInspector.h"
#include "capture/FocusedTextInputPolicy.h"
#include "capture/FullFieldCapturePolicy.h"
#include "capture/FullFieldCopyRetryPolicy.h"
#include "FakeAccessibility.h"
#include "VirtualTime.h"

#include <QTest>

using namespace qorvel;
using test::FakeAccessibility;
using Context = FocusedElementCorrectionContext;
using Selection = FocusedTextSelectionState;
using Action = FullFieldCopyRetryPolicy::RecoveryAction;
using OptString = std::optional<QString>;

Q_DECLARE_METATYPE(OptString)
Q_DECLARE_METATYPE(Context)
Q_DECLARE_METATYPE(Selection)
Q_DECLARE_METATYPE(Action)

namespace {
const qint32 kPid = 4242;

OptString none() { return std::nullopt; }
OptString s(const char *text) { return QString::fromUtf8(text); }

// One application whose focused element is `target`, the root of a parent chain.
struct Fixture {
    test::VirtualTime time{100.0};
    FakeAccessibility ax;
    FakeAccessibility::NodePtr app = FakeAccessibility::node(QStringLiteral("app"), QStringLiteral("AXApplication"));
    FocusedTextInputInspector inspector{ax, time};

    Fixture()
    {
        app->pid = kPid;
        ax.applications.insert(kPid, app);
        ax.advanceClock = [this](double seconds) { time.advance(seconds); };
    }
    FakeAccessibility::NodePtr focus(const QString &name, OptString role)
    {
        auto node = FakeAccessibility::node(name, std::move(role));
        node->pid = kPid;
        node->parent = app;
        app->focused = node;
        return node;
    }
    std::optional<FocusedTextInputInspection> inspect()
    {
        RunningApplication application;
        application.processIdentifier = kPid;
        return inspector.inspection(application);
    }
};
} // namespace

class FocusedInputTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void correctionContext_data()
    {
        QTest::addColumn<OptString>("role");
        QTest::addColumn<OptString>("subrole");
        QTest::addColumn<bool>("editable");
        QTest::addColumn<bool>("settable");
        QTest::addColumn<bool>("editableAncestor");
        QTest::addColumn<Context>("expected");
        QTest::newRow("secure role") << s("AXSecureTextField") << none() << true << true << true << Context::secureTextInput;
        QTest::newRow("secure subrole wins over text field") << s("AXTextField") << s("AXSecureTextField") << true << false << false << Context::secureTextInput;
        QTest::newRow("text area not editable") << s("AXTextArea") << none() << false << false << false << Context::textInput;
        QTest::newRow("combo box") << s("AXComboBox") << none() << false << false << false << Context::textInput;
        QTest::newRow("search field subrole") << s("AXButton") << s("AXSearchField") << false << false << false << Context::textInput;
        QTest::newRow("editable unknown role") << s("AXUnknown") << none() << true << false << false << Context::textInput;
        QTest::newRow("editable group") << s("AXGroup") << none() << true << false << false << Context::textInput;
        QTest::newRow("group with settable range and editable parent") << s("AXGroup") << none() << false << true << true << Context::other;
        QTest::newRow("web area with settable range") << s("AXWebArea") << none() << false << true << false << Context::other;
        QTest::newRow("no role, settable range") << none() << none() << false << true << false << Context::textInput;
        QTest::newRow("static text under an editable ancestor") << s("AXStaticText") << none() << false << false << true << Context::textInput;
        QTest::newRow("plain button") << s("AXButton") << none() << false << false << false << Context::other;
        QTest::newRow("nothing known") << none() << none() << false << false << false << Context::other;
    }
    void correctionContext()
    {
        QFETCH(OptString, role);
        QFETCH(OptString, subrole);
        QFETCH(bool, editable);
        QFETCH(bool, settable);
        QFETCH(bool, editableAncestor);
        QFETCH(Context, expected);
        QCOMPARE(FocusedTextInputPolicy::correctionContext(role, subrole, editable, settable, editableAncestor), expected);
    }

    void protectedTextField()
    {
        const QSet<QString> valueOnly{QStringLiteral("AXRole"), QStringLiteral("AXValue")};
        QVERIFY(FocusedTextInputPolicy::isProtectedTextField(s("AXTextField"), valueOnly));
        QVERIFY(!FocusedTextInputPolicy::isProtectedTextField(s("AXTextField"), valueOnly + QSet<QString>{QStringLiteral("AXSelectedTextRange")}));
        QVERIFY(!FocusedTextInputPolicy::isProtectedTextField(s("AXTextField"), valueOnly + QSet<QString>{QStringLiteral("AXSelectedText")}));
        QVERIFY(!FocusedTextInputPolicy::isProtectedTextField(s("AXTextArea"), valueOnly));
        QVERIFY(!FocusedTextInputPolicy::isProtectedTextField(s("AXTextField"), std::nullopt));
        QVERIFY(!FocusedTextInputPolicy::isProtectedTextField(s("AXTextField"), QSet<QString>{}));
    }

    void fullFieldCapture_data()
    {
        QTest::addColumn<Context>("context");
        QTest::addColumn<OptString>("app");
        QTest::addColumn<bool>("terminalElement");
        QTest::addColumn<bool>("expected");
        QTest::newRow("text input in a browser") << Context::textInput << s("firefox") << false << true;
        QTest::newRow("other in a browser") << Context::other << s("org.mozilla.firefox") << false << false;
        QTest::newRow("browser id with a suffix, any letter case") << Context::other << s("Google-chrome-beta") << false << false;
        QTest::newRow("other in a viewer") << Context::other << s("org.gnome.Evince") << false << false;
        QTest::newRow("other in an unlisted editor") << Context::other << s("org.gnome.TextEditor") << false << true;
        QTest::newRow("text input in a file manager") << Context::textInput << s("org.gnome.Nautilus") << false << false;
        QTest::newRow("file manager by window class") << Context::textInput << s("Thunar") << false << false;
        QTest::newRow("file manager names match exactly") << Context::textInput << s("nautilus-preview") << false << true;
        QTest::newRow("terminal, text input") << Context::textInput << s("XTerm") << false << false;
        QTest::newRow("terminal, other") << Context::other << s("org.gnome.Terminal") << false << false;
        QTest::newRow("terminal screen in an unlisted app") << Context::textInput << s("my-terminal") << true << false;
        QTest::newRow("secure field") << Context::secureTextInput << s("org.gnome.TextEditor") << false << false;
        QTest::newRow("no application id") << Context::textInput << none() << false << false;
        QTest::newRow("empty application id") << Context::textInput << s("") << false << false;
    }
    void fullFieldCapture()
    {
        QFETCH(Context, context);
        QFETCH(OptString, app);
        QFETCH(bool, terminalElement);
        QFETCH(bool, expected);
        QCOMPARE(FullFieldCapturePolicy::shouldAttempt(context, app, terminalElement), expected);
    }

    void terminalDecision()
    {
        QVERIFY(FullFieldCapturePolicy::isTerminal(s("XTerm")));
        QVERIFY(FullFieldCapturePolicy::isTerminal(s("org.kde.konsole")));
        QVERIFY(FullFieldCapturePolicy::isTerminal(s("kitty")));
        QVERIFY(FullFieldCapturePolicy::isTerminal(s("unknown-app"), /*terminalElement=*/true));
        QVERIFY(!FullFieldCapturePolicy::isTerminal(s("firefox")));
        QVERIFY(!FullFieldCapturePolicy::isTerminal(none()));
    }

    void explicitSelection()
    {
        QVERIFY(!ExplicitSelectionCapturePolicy::shouldAttempt(Context::secureTextInput, Selection::nonEmpty));
        QVERIFY(!ExplicitSelectionCapturePolicy::shouldAttempt(Context::textInput, Selection::empty));
        QVERIFY(ExplicitSelectionCapturePolicy::shouldAttempt(Context::textInput, Selection::unknown));
        QVERIFY(ExplicitSelectionCapturePolicy::shouldAttempt(Context::other, Selection::nonEmpty));
    }

    void copyRetry_data()
    {
        QTest::addColumn<OptString>("first");
        QTest::addColumn<OptString>("expected");
        QTest::addColumn<Action>("action");
        QTest::newRow("no copy") << none() << none() << Action::retryCopy;
        QTest::newRow("only spaces and newlines") << s("  \n\t \n") << s("text") << Action::retryCopy;
        QTest::newRow("text, nothing expected") << s("hello") << none() << Action::none;
        QTest::newRow("same as expected") << s("hello\n") << s("hello\n") << Action::none;
        QTest::newRow("canonically equivalent") << s("caf\u00e9") << s("cafe\u0301") << Action::none;
        QTest::newRow("one letter differs") << s("hallo") << s("hello") << Action::reselect;
        QTest::newRow("only a trailing newline differs") << s("hello\n") << s("hello") << Action::reselect;
        QTest::newRow("letter case differs") << s("Hello") << s("hello") << Action::reselect;
    }
    void copyRetry()
    {
        QFETCH(OptString, first);
        QFETCH(OptString, expected);
        QFETCH(Action, action);
        QCOMPARE(FullFieldCopyRetryPolicy::recoveryAction(first, expected), action);
    }

    void characterLimitCountsUserPerceivedCharacters()
    {
        QVERIFY(FullFieldCapturePolicy::isWithinAutomaticCharacterLimit(QString(9000, u'a')));
        QVERIFY(!FullFieldCapturePolicy::isWithinAutomaticCharacterLimit(QString(9001, u'a')));
        const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
        QVERIFY(FullFieldCapturePolicy::isWithinAutomaticCharacterLimit(family.repeated(9000)));
        QVERIFY(!FullFieldCapturePolicy::isWithinAutomaticCharacterLimit(family.repeated(9001)));
        const QString combining = QStringLiteral("e\u0301");
        QVERIFY(FullFieldCapturePolicy::isWithinAutomaticCharacterLimit(combining.repeated(9000)));
    }

    // --- inspection ---

    void nothingFocusedGivesOtherUnknown()
    {
        Fixture f;
        auto foreign = FakeAccessibility::node(QStringLiteral("foreign"), QStringLiteral("AXTextField"));
        foreign->pid = kPid + 1;
        f.ax.systemWideFocus = foreign;
        QCOMPARE(f.inspect(), (FocusedTextInputInspection{Context::other, Selection::unknown}));
    }

    void systemWideFocusOfTheSameProcessIsUsed()
    {
        Fixture f;
        f.ax.applications.clear(); // the application itself is not found
        auto field = FakeAccessibility::node(QStringLiteral("field"), QStringLiteral("AXTextField"));
        field->pid = kPid;
        field->selectedRange = AXTextRange{2, 0};
        f.ax.systemWideFocus = field;
        QCOMPARE(f.inspect(), (FocusedTextInputInspection{Context::textInput, Selection::empty}));
    }

    void focusChainStopsAtRepeatsAndAfterNineElements()
    {
        {
            Fixture f;
            auto a = f.focus(QStringLiteral("A"), s("AXGroup"));
            auto b = FakeAccessibility::node(QStringLiteral("B"), QStringLiteral("AXTextArea"));
            b->parent = a;
            a->focused = b;
            b->focused = a;
            QCOMPARE(f.inspect()->context, Context::textInput); // the target is B
        }
        {
            Fixture f;
            QList<FakeAccessibility::NodePtr> chain{f.focus(QStringLiteral("n0"), s("AXGroup"))};
            for (int i = 1; i < 12; ++i) {
                auto next = FakeAccessibility::node(QStringLiteral("n%1").arg(i), QStringLiteral("AXGroup"));
                next->parent = f.app;
                chain.last()->focused = next;
                chain.append(next);
            }
            chain[8]->role = QStringLiteral("AXTextField");
            chain[9]->role = QStringLiteral("AXSecureTextField"); // beyond the ninth element: never looked at
            QCOMPARE(f.inspect()->context, Context::textInput);
        }
    }

    void passwordAnywhereAmongRelatedElementsIsSecure_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("parent role") << "parent";
        QTest::newRow("target subrole") << "subrole";
        QTest::newRow("protected text field") << "protected";
    }
    void passwordAnywhereAmongRelatedElementsIsSecure()
    {
        QFETCH(QString, where);
        Fixture f;
        auto group = f.focus(QStringLiteral("group"), s("AXGroup"));
        auto target = FakeAccessibility::node(QStringLiteral("target"), QStringLiteral("AXTextField"));
        target->parent = group;
        target->selectedRange = AXTextRange{0, 4};
        group->focused = target;
        if (where == QLatin1String("parent"))
            group->role = QStringLiteral("AXSecureTextField");
        else if (where == QLatin1String("subrole"))
            target->subrole = QStringLiteral("AXSecureTextField");
        else
            target->attributeNames = QSet<QString>{QStringLiteral("AXRole"), QStringLiteral("AXValue")};
        QCOMPARE(f.inspect(), (FocusedTextInputInspection{Context::secureTextInput, Selection::unknown}));
    }

    void textFieldThatShowsItsSelectionIsNotSecure()
    {
        Fixture f;
        auto field = f.focus(QStringLiteral("field"), s("AXTextField"));
        field->attributeNames = QSet<QString>{QStringLiteral("AXValue"), QStringLiteral("AXSelectedTextRange")};
        QCOMPARE(f.inspect()->context, Context::textInput);
    }

    void editableAncestry()
    {
        {
            // A group with a settable range inside an editable parent stays a container.
            Fixture f;
            auto editor = FakeAccessibility::node(QStringLiteral("editor"), QStringLiteral("AXTextArea"));
            editor->parent = f.app;
            auto group = f.focus(QStringLiteral("group"), s("AXGroup"));
            group->parent = editor;
            group->rangeSettable = true;
            QCOMPARE(f.inspect()->context, Context::other);
        }
        {
            // Static text inside an editable element is part of a text input.
            Fixture f;
            auto editor = FakeAccessibility::node(QStringLiteral("editor"), QStringLiteral("AXUnknown"));
            editor->editable = true;
            editor->parent = f.app;
            auto text = f.focus(QStringLiteral("text"), s("AXStaticText"));
            text->parent = editor;
            QCOMPARE(f.inspect()->context, Context::textInput);
        }
        {
            // An editable-ancestor attribute counts even when that ancestor is not a text input itself.
            Fixture f;
            auto ancestor = FakeAccessibility::node(QStringLiteral("ancestor"), QStringLiteral("AXUnknown"));
            auto text = f.focus(QStringLiteral("text"), s("AXStaticText"));
            text->editableAncestor = ancestor;
            QCOMPARE(f.inspect()->context, Context::textInput);
        }
    }

    void selectionStateOverRelatedElements_data()
    {
        QTest::addColumn<std::optional<AXTextRange>>("targetRange");
        QTest::addColumn<std::optional<AXTextRange>>("parentRange");
        QTest::addColumn<Selection>("expected");
        using R = std::optional<AXTextRange>;
        QTest::newRow("selection on an ancestor") << R(AXTextRange{5, 0}) << R(AXTextRange{0, 3}) << Selection::nonEmpty;
        QTest::newRow("only zero-length ranges") << R(AXTextRange{5, 0}) << R(AXTextRange{0, 0}) << Selection::empty;
        QTest::newRow("a range on one element") << R() << R(AXTextRange{1, 0}) << Selection::empty;
        QTest::newRow("no readable range") << R() << R() << Selection::unknown;
    }
    void selectionStateOverRelatedElements()
    {
        QFETCH(std::optional<AXTextRange>, targetRange);
        QFETCH(std::optional<AXTextRange>, parentRange);
        QFETCH(Selection, expected);
        Fixture f;
        auto parent = FakeAccessibility::node(QStringLiteral("scroll"), QStringLiteral("AXScrollArea"));
        parent->parent = f.app;
        parent->selectedRange = parentRange;
        auto target = f.focus(QStringLiteral("area"), s("AXTextArea"));
        target->parent = parent;
        target->selectedRange = targetRange;
        QCOMPARE(f.inspect(), (FocusedTextInputInspection{Context::textInput, expected}));
    }

    void terminalScreenIsReported()
    {
        Fixture f;
        auto screen = f.focus(QStringLiteral("screen"), s("AXTextArea"));
        screen->terminal = true;
        const auto inspection = f.inspect();
        QVERIFY(inspection->terminalElement);
        QCOMPARE(inspection->context, Context::textInput);
    }

    // Text in an editable table cell (a word processor's paragraph in its cell) is told as such; a
    // layout table's cell, and a focused cell itself, are not.
    void tableCellIsReported_data()
    {
        QTest::addColumn<bool>("cellEditable");
        QTest::addColumn<bool>("focusIsCell");
        QTest::addColumn<bool>("expected");
        QTest::newRow("a paragraph in an editable cell") << true << false << true;
        QTest::newRow("a field in a layout table's cell") << false << false << false;
        QTest::newRow("the cell itself focused") << true << true << false;
    }
    void tableCellIsReported()
    {
        QFETCH(bool, cellEditable);
        QFETCH(bool, focusIsCell);
        QFETCH(bool, expected);
        Fixture f;
        auto table = FakeAccessibility::node(QStringLiteral("table"), QStringLiteral("AXTable"));
        table->parent = f.app;
        auto cell = focusIsCell ? f.focus(QStringLiteral("cell"), s("AXCell"))
                                : FakeAccessibility::node(QStringLiteral("cell"), QStringLiteral("AXCell"));
        cell->parent = table;
        cell->editable = cellEditable;
        FakeAccessibility::NodePtr paragraph;
        if (!focusIsCell) {
            paragraph = f.focus(QStringLiteral("paragraph"), s("AXTextArea"));
            paragraph->parent = cell;
        }
        QCOMPARE(f.inspect()->tableCell, expected);
    }

    // An application that stops answering must not leave a half-read classification behind.
    void unansweredInspectionIsUnavailable_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("a call runs out of its time-out") << "hung";
        QTest::newRow("slow calls spend the budget") << "slow";
    }
    void unansweredInspectionIsUnavailable()
    {
        QFETCH(QString, how);
        Fixture f;
        auto group = f.focus(QStringLiteral("group"), s("AXGroup"));
        auto field = FakeAccessibility::node(QStringLiteral("password"), QStringLiteral("AXSecureTextField"));
        field->parent = group;
        group->focused = field;
        if (how == QLatin1String("hung"))
            field->hung = true;
        else
            f.ax.callCost = 0.2;
        QCOMPARE(f.inspect(), std::nullopt);
        QVERIFY(f.time.now() - 100.0 < FocusedTextInputInspector::defaultBudget + 0.5);
    }

    void answersWithinTheBudgetAreKept()
    {
        Fixture f;
        f.ax.callCost = 0.01;
        const auto field = f.focus(QStringLiteral("field"), s("AXTextField"));
        field->selectedRange = AXTextRange{0, 2};
        QCOMPARE(f.inspect(), (FocusedTextInputInspection{Context::textInput, Selection::nonEmpty}));
    }
};

QTEST_GUILESS_MAIN(FocusedInputTest)
#include "tst_focused_input.moc"
