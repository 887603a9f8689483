#include "accounts/AuthenticatorCodePrompt.h"
#include "fakes/VirtualTime.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace qorvel;
namespace Prompt = qorvel::AuthenticatorCodePrompt;

namespace {

template <typename T> T *visible(const char *name)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->objectName() == QLatin1String(name))
            return qobject_cast<T *>(window);
    }
    return nullptr;
}

std::shared_ptr<std::optional<std::optional<QString>>> ask()
{
    auto out = std::make_shared<std::optional<std::optional<QString>>>();
    [](std::shared_ptr<std::optional<std::optional<QString>>> o) -> QCoro::Task<void> {
        *o = co_await Prompt::request(nullptr);
    }(out);
    test::drainEvents();
    return out;
}

void answer(const QString &typed, const char *button)
{
    QWidget *dialog = visible<QWidget>(Prompt::dialogName);
    QVERIFY(dialog);
    QVERIFY(dialog->isModal());
    auto *field = dialog->findChild<QLineEdit *>(QLatin1String(Prompt::fieldName));
    QVERIFY(field);
    QVERIFY(field->text().isEmpty());
    QCOMPARE(field->placeholderText(), QStringLiteral("6-digit code"));
    QTest::keyClicks(field, typed);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QLatin1String(button)), Qt::LeftButton);
    test::drainEvents();
}

} // namespace

class TestAuthenticatorPrompt : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fiveDigitsAreRefusedThenAskedAgain()
    {
        auto result = ask();
        answer(QStringLiteral("12345"), Prompt::verifyButtonName);
        QVERIFY(!result->has_value());
        auto *invalid = visible<QMessageBox>(Prompt::invalidAlertName);
        QVERIFY(invalid);
        QCOMPARE(invalid->text(), QStringLiteral("Invalid authenticator code"));
        QCOMPARE(invalid->informativeText(), QStringLiteral("Enter exactly six digits from your authenticator app."));
        QTest::mouseClick(invalid->button(QMessageBox::Ok), Qt::LeftButton);
        test::drainEvents();
        answer(QStringLiteral(" 123456 "), Prompt::verifyButtonName);
        QCOMPARE(**result, std::optional<QString>(QStringLiteral("123456")));
        QVERIFY(!visible<QWidget>(Prompt::dialogName));
    }

    void cancelGivesNothing()
    {
        auto result = ask();
        answer(QStringLiteral("123456"), Prompt::cancelButtonName);
        QCOMPARE(**result, std::optional<QString>());
    }
};

QTEST_MAIN(TestAuthenticatorPrompt)
#include "tst_authenticator_prompt.moc"
