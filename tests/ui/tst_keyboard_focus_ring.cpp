#include "ui/QorvelKeyboardFocusRing.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace qorvel;

namespace {
// A window with two controls; the first has a ring.
struct Form {
    QWidget window;
    QLineEdit *field = new QLineEdit;
    QPushButton *button = new QPushButton(QStringLiteral("Buy"));
    QorvelKeyboardFocusRing *ring = nullptr;

    Form()
    {
        window.setObjectName(QStringLiteral("form"));
        field->setObjectName(QStringLiteral("field"));
        button->setObjectName(QStringLiteral("button"));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->addWidget(field);
        layout->addWidget(button);
        ring = qorvelKeyboardFocusRing(field, 6);
        window.resize(300, 160);
        window.show();
        QApplication::setActiveWindow(&window);
    }
};
} // namespace

class KeyboardFocusRingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ringShowsOnlyForFocusMadeVisible()
    {
        Form form;
        QVERIFY(QTest::qWaitForWindowActive(&form.window));
        QVERIFY(form.ring);

        form.field->setFocus(Qt::MouseFocusReason); // a click: nobody marked focus visible
        QTRY_VERIFY(form.field->hasFocus());
        QVERIFY(form.ring->isFocused());
        QVERIFY(!form.ring->isRingVisible());
        QVERIFY(!form.ring->isVisible());

        setQorvelKeyboardFocusVisible(&form.window, true); // the window saw Tab
        QVERIFY(form.ring->isRingVisible());
        QVERIFY(form.ring->isVisible());
        QCOMPARE(form.ring->ringRect(), QRectF(form.field->geometry()).adjusted(-3, -3, 3, 3));
        // The stroke, centred on that outline, fits inside the ring's own area.
        QVERIFY(QRectF(form.ring->geometry()).contains(form.ring->ringRect().adjusted(-1, -1, 1, 1)));

        form.button->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(!form.ring->isFocused());
        QVERIFY(!form.ring->isVisible());

        form.field->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(form.ring->isVisible());
        setQorvelKeyboardFocusVisible(&form.window, false); // Escape or a click
        QVERIFY(!form.ring->isVisible());
    }

    void innerMarkWinsOverOuter()
    {
        QWidget outer;
        QWidget *inner = new QWidget(&outer);
        QWidget *leaf = new QWidget(inner);
        QVERIFY(!qorvelKeyboardFocusVisible(leaf));
        setQorvelKeyboardFocusVisible(&outer, true);
        QVERIFY(qorvelKeyboardFocusVisible(leaf));
        setQorvelKeyboardFocusVisible(inner, false);
        QVERIFY(!qorvelKeyboardFocusVisible(leaf));
        QVERIFY(qorvelKeyboardFocusVisible(&outer));
    }

    void ringFollowsTheControlAndTakesNoClicksOrAccessibility()
    {
        Form form;
        QVERIFY(QTest::qWaitForWindowActive(&form.window));
        setQorvelKeyboardFocusVisible(&form.window, true);
        form.field->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(form.ring->isVisible());

        form.field->setFixedWidth(120);
        QTRY_COMPARE(form.ring->ringRect(), QRectF(form.field->geometry()).adjusted(-3, -3, 3, 3));
        QCOMPARE(form.ring->geometry(), form.field->geometry().adjusted(-4, -4, 4, 4));

        // A click on the ring's edge reaches whatever lies below it.
        const QPoint onRing = form.ring->geometry().topLeft() + QPoint(1, 1);
        QVERIFY(form.window.childAt(onRing) != form.ring);
        // Screen readers see the two controls only.
        QAccessibleInterface *window = QAccessible::queryAccessibleInterface(&form.window);
        QVERIFY(window);
        for (int i = 0; i < window->childCount(); ++i)
            QVERIFY(window->child(i)->object() != form.ring);
        QCOMPARE(window->childCount(), 2);

        delete form.field;
        QTRY_VERIFY(form.window.findChildren<QorvelKeyboardFocusRing *>().isEmpty());
    }

    void windowsGetNoRing()
    {
        QWidget window;
        QCOMPARE(qorvelKeyboardFocusRing(&window, 4), nullptr);
        QCOMPARE(qorvelKeyboardFocusRing(nullptr, 4), nullptr);
    }
};

QTEST_MAIN(KeyboardFocusRingTest)
#include "tst_keyboard_focus_ring.moc"
