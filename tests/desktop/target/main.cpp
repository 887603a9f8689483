// A small Qt window that desktop tests type into: a line edit, a password field, a multi-line
// editor, and a "lines" editor that behaves like kate and many code editors: Copy with nothing
// selected copies the current line with its line break (and moves the cursor to the line's start),
// and its selection is not shown to accessibility clients. It reports every text change and focus change on stdout and takes commands on stdin, so
// tests can set up a field and watch what Qorvel's keystrokes did to it.
//
// stdout lines:  ready | ok | error <why> | text <name> <json string> | focus <name>
// stdin lines:   focus <name> | set <name> <json string> | select <name> <start> <length>
//                | selectall <name> | cursor <name> <position> | grab <name> | ungrab <name> | quit
//                | replaceafter <name> <ms> <json string>
// "replaceafter" has another writer replace the field's text <ms> after the next Copy it receives, and
// reports "replaced <ms>" when it did.
// Every Select All, Copy and Paste key a field receives is reported as "key <selectall|copy|paste> <ms>",
// on the target's own monotonic clock.
// "grab" takes an active grab of the keyboard, as a password prompt does: every key goes to the field.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QKeySequence>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <utility>
#include <unistd.h>

namespace {

void say(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QByteArray jsonString(const QString &s)
{
    QByteArray array = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

std::optional<QString> parseJsonString(const QByteArray &s)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + s + "]", &error);
    if (error.error != QJsonParseError::NoError || !doc.array().at(0).isString())
        return std::nullopt;
    return doc.array().at(0).toString();
}

class LineCopyEditor final : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        QTextCursor cursor = textCursor();
        if (!event->matches(QKeySequence::Copy) || cursor.hasSelection())
            return QPlainTextEdit::keyPressEvent(event);
        QApplication::clipboard()->setText(cursor.block().text() + QLatin1Char('\n'));
        cursor.movePosition(QTextCursor::StartOfBlock);
        setTextCursor(cursor);
    }
};

// The "lines" editor is shown to accessibility clients as a plain pane: no text, no selection.
QAccessibleInterface *paneWithoutText(const QString &, QObject *object)
{
    if (auto *editor = dynamic_cast<LineCopyEditor *>(object))
        return new QAccessibleWidget(editor, QAccessible::Pane);
    return nullptr;
}

} // namespace

// Reports the editing keys as the fields receive them, and runs the armed replacement after a Copy.
class KeyReporter : public QObject {
public:
    std::function<void()> afterCopy;
    // The next Paste reads the clipboard, as a paste does, and then drops what it read.
    bool dropPaste = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && qobject_cast<QWidget *>(watched)
            && !qobject_cast<QWidget *>(watched)->objectName().isEmpty()) {
            const auto *key = static_cast<QKeyEvent *>(event);
            const char *name = key->matches(QKeySequence::Copy)        ? "copy"
                : key->matches(QKeySequence::Paste)                    ? "paste"
                : key->matches(QKeySequence::SelectAll)                ? "selectall"
                                                                       : nullptr;
            if (name)
                say(QByteArray("key ") + name + ' ' + QByteArray::number(double(m_clock.nsecsElapsed()) / 1e6, 'f', 2));
            if (key->matches(QKeySequence::Copy) && afterCopy)
                std::exchange(afterCopy, nullptr)();
            if (key->matches(QKeySequence::Paste) && std::exchange(dropPaste, false)) {
                const QString dropped = QApplication::clipboard()->text();
                say("dropped " + QByteArray::number(dropped.size()));
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

public:
    qint64 elapsed() const { return m_clock.nsecsElapsed(); }

private:
    QElapsedTimer m_clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QAccessible::installFactory(paneWithoutText); // asked before the widgets' own factory
    app.setApplicationName(QStringLiteral("qorvel-test-target"));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Qorvel test target"));
    auto *layout = new QVBoxLayout(&window);
    auto *line = new QLineEdit(&window);
    line->setObjectName(QStringLiteral("line"));
    line->setAccessibleName(QStringLiteral("line"));
    auto *password = new QLineEdit(&window);
    password->setObjectName(QStringLiteral("password"));
    password->setAccessibleName(QStringLiteral("password"));
    password->setEchoMode(QLineEdit::Password);
    auto *editor = new QPlainTextEdit(&window);
    editor->setObjectName(QStringLiteral("editor"));
    editor->setAccessibleName(QStringLiteral("editor"));
    auto *lines = new LineCopyEditor(&window);
    lines->setObjectName(QStringLiteral("lines"));
    // An interface made while it was still being constructed was a plain text edit's: made again.
    if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(lines))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    layout->addWidget(line);
    layout->addWidget(password);
    layout->addWidget(editor);
    layout->addWidget(lines);
    window.resize(600, 400);

    KeyReporter keys;
    for (QWidget *each : {static_cast<QWidget *>(line), static_cast<QWidget *>(password), static_cast<QWidget *>(editor),
                          static_cast<QWidget *>(lines)})
        each->installEventFilter(&keys);

    auto field = [&](const QByteArray &name) -> QWidget * {
        if (name == "line") return line;
        if (name == "password") return password;
        if (name == "editor") return editor;
        if (name == "lines") return lines;
        return nullptr;
    };

    QObject::connect(line, &QLineEdit::textChanged, [](const QString &t) { say("text line " + jsonString(t)); });
    QObject::connect(password, &QLineEdit::textChanged, [](const QString &t) { say("text password " + jsonString(t)); });
    QObject::connect(editor, &QPlainTextEdit::textChanged,
                     [editor] { say("text editor " + jsonString(editor->toPlainText())); });
    QObject::connect(lines, &QPlainTextEdit::textChanged,
                     [lines] { say("text lines " + jsonString(lines->toPlainText())); });
    QObject::connect(&app, &QApplication::focusChanged, [](QWidget *, QWidget *now) {
        if (now && !now->objectName().isEmpty())
            say("focus " + now->objectName().toUtf8());
    });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, n);
        int newline;
        while ((newline = pending.indexOf('\n')) >= 0) {
            const QByteArray command = pending.left(newline).trimmed();
            pending.remove(0, newline + 1);
            const QList<QByteArray> words = command.split(' ');
            const QByteArray verb = words.value(0);
            QWidget *target = field(words.value(1));
            if (verb == "quit") {
                say("ok");
                app.quit();
                return;
            }
            if (!target) {
                say("error unknown field");
                continue;
            }
            if (verb == "focus") {
                window.activateWindow();
                target->setFocus(Qt::OtherFocusReason);
            } else if (verb == "set") {
                const auto text = parseJsonString(command.mid(command.indexOf(' ', 4) + 1));
                if (!text) {
                    say("error bad text");
                    continue;
                }
                if (auto *edit = qobject_cast<QLineEdit *>(target))
                    edit->setText(*text);
                else
                    qobject_cast<QPlainTextEdit *>(target)->setPlainText(*text);
            } else if (verb == "select" || verb == "cursor") {
                const int start = words.value(2).toInt();
                const int length = verb == "select" ? words.value(3).toInt() : 0;
                if (auto *edit = qobject_cast<QLineEdit *>(target)) {
                    edit->setSelection(start, length);
                    if (length == 0)
                        edit->setCursorPosition(start);
                } else {
                    auto *plain = qobject_cast<QPlainTextEdit *>(target);
                    QTextCursor cursor = plain->textCursor();
                    cursor.setPosition(start);
                    cursor.setPosition(start + length, QTextCursor::KeepAnchor);
                    plain->setTextCursor(cursor);
                }
            } else if (verb == "replaceafter") {
                const int delay = words.value(2).toInt();
                const auto text = parseJsonString(command.mid(command.indexOf(' ', command.indexOf(' ', 13) + 1) + 1));
                if (!text) {
                    say("error bad text");
                    continue;
                }
                keys.afterCopy = [target, delay, text = *text, &keys] {
                    QTimer::singleShot(delay, Qt::PreciseTimer, target, [target, text, &keys] {
                        if (auto *edit = qobject_cast<QLineEdit *>(target))
                            edit->setText(text);
                        else
                            qobject_cast<QPlainTextEdit *>(target)->setPlainText(text);
                        say("replaced " + QByteArray::number(double(keys.elapsed()) / 1e6, 'f', 2));
                    });
                };
            } else if (verb == "droppaste") {
                keys.dropPaste = true;
            } else if (verb == "grab") {
                target->setFocus(Qt::OtherFocusReason);
                window.grabKeyboard();
            } else if (verb == "ungrab") {
                window.releaseKeyboard();
            } else if (verb == "selectall") {
                if (auto *edit = qobject_cast<QLineEdit *>(target))
                    edit->selectAll();
                else
                    qobject_cast<QPlainTextEdit *>(target)->selectAll();
            } else {
                say("error unknown command");
                continue;
            }
            say("ok");
        }
    });

    window.show();
    window.activateWindow();
    line->setFocus();
    QTimer::singleShot(100, [] { say("ready"); });
    return app.exec();
}
