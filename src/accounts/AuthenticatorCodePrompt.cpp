#include "accounts/AuthenticatorCodePrompt.h"

#include "accounts/QorvelAuthenticatorCode.h"
#include "core/Sleeper.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace qorvel::AuthenticatorCodePrompt {

namespace {

// The answer of one dialog. Its connections are made outside the coroutine that waits: GCC 12 can
// lose what a lambda made inside a coroutine captures.
struct DialogAnswer {
    detail::Waker waker;
    int result = QDialog::Rejected;

    void watch(QDialog *dialog)
    {
        QObject::connect(dialog, &QDialog::finished, &waker, [this](int value) {
            result = value;
            waker.wake();
        });
        QObject::connect(dialog, &QObject::destroyed, &waker, [this] { waker.wake(); });
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->open();
    }
};

// Shows `dialog` application-modal and waits for its answer without blocking the event loop.
QCoro::Task<int> answerOf(QDialog *dialog)
{
    DialogAnswer answer;
    answer.watch(dialog);
    co_await detail::waitForWake(answer.waker, CancelToken());
    co_return answer.result;
}

QDialog *makeCodeEntry(QWidget *parent, QLineEdit **field)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QLatin1String(dialogName));
    dialog->setWindowTitle(QStringLiteral("Authenticator verification"));
    auto *layout = new QVBoxLayout(dialog);
    auto *title = new QLabel(QStringLiteral("Authenticator verification"), dialog);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    auto *text = new QLabel(QStringLiteral("Enter the current six-digit code from your authenticator app."), dialog);
    text->setWordWrap(true);
    auto *edit = new QLineEdit(dialog);
    edit->setObjectName(QLatin1String(fieldName));
    edit->setEchoMode(QLineEdit::Password);
    edit->setPlaceholderText(QStringLiteral("6-digit code"));
    edit->setFixedSize(240, 24);
    edit->setAccessibleName(QStringLiteral("Authenticator code"));
    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *verify = buttons->addButton(QStringLiteral("Verify"), QDialogButtonBox::AcceptRole);
    verify->setObjectName(QLatin1String(verifyButtonName));
    verify->setDefault(true);
    QPushButton *cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QLatin1String(cancelButtonName));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(title);
    layout->addWidget(text);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    *field = edit;
    return dialog;
}

} // namespace

QCoro::Task<std::optional<QString>> request(QWidget *parent)
{
    QPointer<QWidget> owner(parent);
    for (;;) {
        QLineEdit *field = nullptr;
        QPointer<QDialog> entry = makeCodeEntry(owner, &field);
        const int answer = co_await answerOf(entry);
        const QString typed = entry && field ? field->text() : QString();
        if (entry)
            entry->deleteLater();
        if (answer != QDialog::Accepted)
            co_return std::nullopt;
        if (const std::optional<QString> code = QorvelAuthenticatorCode::normalized(typed))
            co_return code;

        QPointer<QMessageBox> invalid = new QMessageBox(QMessageBox::Warning, QStringLiteral("Invalid authenticator code"),
                                                        QStringLiteral("Invalid authenticator code"), QMessageBox::Ok, owner);
        invalid->setObjectName(QLatin1String(invalidAlertName));
        invalid->setInformativeText(QStringLiteral("Enter exactly six digits from your authenticator app."));
        co_await answerOf(invalid);
        if (invalid)
            invalid->deleteLater();
    }
}

} // namespace qorvel::AuthenticatorCodePrompt
