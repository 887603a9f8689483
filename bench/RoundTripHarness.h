#pragma once

// What the correction round-trip benchmark measures with: decorators that time every call of a
// platform port, the engine's sleeps and the service's exchanges told apart from Qorvel's own work,
// the helper processes (the local service, another program holding the clipboard) and the target
// windows.
#include "Mousepad.h"
#include "SilentToast.h"
#include "TargetApp.h"

#include "accounts/QorvelAuthService.h"
#include "accounts/VPSRefreshScheduler.h"
#include "cloud/QorvelCloudService.h"
#include "core/Sleeper.h"
#include "foundation/QtHttpTransport.h"
#include "model/CloudCorrectionProviding.h"
#include "platform/Accessibility.h"
#include "platform/KeyboardLayout.h"
#include "platform/KeystrokePoster.h"
#include "platform/Pasteboard.h"
#include "platform/SecureInput.h"
#include "platform/Workspace.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <functional>
#include <memory>

namespace qorvel::bench {

// The time during which at least one of several overlapping activities runs.
class Span {
public:
    double seconds = 0;
    void enter()
    {
        if (m_active++ == 0)
            m_timer.start();
    }
    void leave()
    {
        if (--m_active == 0)
            seconds += m_timer.nsecsElapsed() / 1e9;
    }

private:
    int m_active = 0;
    QElapsedTimer m_timer;
};

// Waiting for a sleep or for the service: a sleep may run while a request is in flight, and that
// time is taken off Qorvel's own work once.
extern Span elsewhere;

// Times the engine's sleeps: the span during which at least one of them runs counts as waiting.
class MeasuringSleeper final : public Sleeper {
public:
    double requested = 0;
    Span waiting;
    // Told of each sleep once it ends: what was asked, and how long it took, in milliseconds.
    std::function<void(double seconds, double ms)> slept;
    void reset() { requested = waiting.seconds = 0; }

    QCoro::Task<void> sleep(double seconds, CancelToken token) override;
};

class InstantProvider final : public CloudCorrectionProviding {
public:
    QCoro::Task<std::optional<QorvelCorrectionResult>>
    correctText(QString text, CorrectionPipelineConfiguration configuration, CancelToken) override;
};

// The time the client spends waiting for the service: connection, TLS, the request and its answer.
class TimingTransport final : public HttpTransport {
public:
    explicit TimingTransport(std::shared_ptr<HttpTransport> inner) : m_inner(std::move(inner)) {}
    double spent = 0;

    QCoro::Task<HttpResponse> send(HttpRequest request, CancelToken token) override;

private:
    std::shared_ptr<HttpTransport> m_inner;
};

// Time spent in calls to other processes, by port: each decorator times every call of its port.
struct PortTimes {
    double clipboard = 0, keystrokes = 0, accessibility = 0, layout = 0, other = 0;
    int calls = 0;
    void reset()
    {
        clipboard = keystrokes = accessibility = layout = other = 0;
        calls = 0;
    }
};

// Counted calls go to this counter, when set; with `traceCalls`, every call is printed with its time.
extern int *callCounter;
extern bool traceCalls;

// Counts one call of a port and adds its time to `into` (the caller's name is the call's label).
class Timed {
public:
    explicit Timed(double &into, const char *label = __builtin_FUNCTION()) : m_into(into), m_label(label)
    {
        if (callCounter)
            ++*callCounter;
        m_timer.start();
    }
    ~Timed()
    {
        m_into += m_timer.nsecsElapsed() / 1e9;
        if (traceCalls)
            std::fprintf(stderr, "TRACE %-28s %7.3f ms\n", m_label, m_timer.nsecsElapsed() / 1e6);
    }
    Timed(const Timed &) = delete;
    Timed &operator=(const Timed &) = delete;

private:
    double &m_into;
    const char *m_label;
    QElapsedTimer m_timer;
};

class TimedPasteboard final : public Pasteboard {
public:
    TimedPasteboard(Pasteboard &inner, double &into) : m_inner(inner), m_into(into)
    {
        connect(&m_inner, &Pasteboard::changed, this, &Pasteboard::changed);
        connect(&m_inner, &Pasteboard::dataRequested, this, &Pasteboard::dataRequested);
    }
    qint64 changeCount() const override { Timed t(m_into); return m_inner.changeCount(); }
    // A read is timed until its owner has answered.
    QCoro::Task<std::optional<QStringList>> readListedTypes() override
    {
        Timed t(m_into);
        co_return co_await m_inner.readListedTypes();
    }
    QCoro::Task<PasteboardReading> readValues(QStringList types) override
    {
        Timed t(m_into);
        co_return co_await m_inner.readValues(types);
    }
    QCoro::Task<std::optional<QByteArray>> readData(QString type) override
    {
        Timed t(m_into);
        co_return co_await m_inner.readData(type);
    }
    QCoro::Task<std::optional<QString>> readString() override
    {
        Timed t(m_into);
        co_return co_await m_inner.readString();
    }
    QCoro::Task<TypesAndText> readTypesAndText() override
    {
        Timed t(m_into);
        co_return co_await m_inner.readTypesAndText();
    }
    QCoro::Task<std::optional<QString>> readStringAlone() override
    {
        Timed t(m_into);
        co_return co_await m_inner.readStringAlone();
    }
    QCoro::Task<std::optional<QString>> readFocusedSelection() override
    {
        Timed t(m_into);
        co_return co_await m_inner.readFocusedSelection();
    }
    std::optional<QByteArray> ownData(const QString &type) override { Timed t(m_into); return m_inner.ownData(type); }
    std::optional<quint32> ownerApplication() override { Timed t(m_into); return m_inner.ownerApplication(); }
    void awaitCopy() override { m_inner.awaitCopy(); }
    void clear() override { Timed t(m_into); m_inner.clear(); }
    void write(const PasteboardValues &values) override { Timed t(m_into); m_inner.write(values); }
    void writeExactly(const PasteboardValues &values) override { Timed t(m_into); m_inner.writeExactly(values); }
    std::optional<quint32> focusedApplication() override { Timed t(m_into); return m_inner.focusedApplication(); }
    bool serveToApplication(quint32 application, const PasteboardValues &item) override
    {
        Timed t(m_into);
        return m_inner.serveToApplication(application, item);
    }
    void endServingApplication() override { m_inner.endServingApplication(); }
    bool isServingApplication() const override { return m_inner.isServingApplication(); }
    quint64 userActionMark() override { Timed t(m_into); return m_inner.userActionMark(); }
    bool userActedSince(quint64 mark, quint32 application, UserAction action) override
    {
        Timed t(m_into);
        return m_inner.userActedSince(mark, application, action);
    }

private:
    Pasteboard &m_inner;
    double &m_into;
};

class TimedKeystrokePoster final : public KeystrokePoster {
public:
    TimedKeystrokePoster(KeystrokePoster &inner, double &into) : m_inner(inner), m_into(into) {}
    QList<uint16_t> heldModifierKeys() override { Timed t(m_into); return m_inner.heldModifierKeys(); }
    bool post(const QList<SyntheticKeyEvent> &events) override { Timed t(m_into); return m_inner.post(events); }
    bool postUnlessUserTyped(const QList<SyntheticKeyEvent> &events, quint64 seen) override
    {
        Timed t(m_into);
        return m_inner.postUnlessUserTyped(events, seen);
    }
    quint64 userKeyPresses() override { Timed t(m_into); return m_inner.userKeyPresses(); }
    quint64 userPointerPresses() override { Timed t(m_into); return m_inner.userPointerPresses(); }
    UserPresses userPresses() override { Timed t(m_into); return m_inner.userPresses(); }
    bool typeText(const QString &text, std::optional<quint64> seen) override
    {
        Timed t(m_into);
        return m_inner.typeText(text, seen);
    }

private:
    KeystrokePoster &m_inner;
    double &m_into;
};

class TimedKeyboardLayout final : public KeyboardLayout {
public:
    TimedKeyboardLayout(KeyboardLayout &inner, double &into) : m_inner(inner), m_into(into) {}
    std::optional<KeyboardLayoutData> currentLayout() override { Timed t(m_into); return m_inner.currentLayout(); }
    std::optional<KeyboardLayoutData> asciiCapableLayout() override { Timed t(m_into); return m_inner.asciiCapableLayout(); }
    std::optional<QString> currentIdentifier() override { Timed t(m_into); return m_inner.currentIdentifier(); }

private:
    KeyboardLayout &m_inner;
    double &m_into;
};

class TimedWorkspace final : public Workspace {
public:
    TimedWorkspace(Workspace &inner, double &into) : m_inner(inner), m_into(into) {}
    std::optional<RunningApplication> frontmostApplication() override { Timed t(m_into); return m_inner.frontmostApplication(); }
    bool isRunning(qint32 pid, std::optional<qint64> launchDate) override { Timed t(m_into); return m_inner.isRunning(pid, launchDate); }

private:
    Workspace &m_inner;
    double &m_into;
};

class TimedSecureInput final : public SecureInput {
public:
    TimedSecureInput(SecureInput &inner, double &into) : m_inner(inner), m_into(into) {}
    bool isActive() override { Timed t(m_into); return m_inner.isActive(); }

private:
    SecureInput &m_inner;
    double &m_into;
};

class TimedAccessibility final : public Accessibility {
public:
    TimedAccessibility(Accessibility &inner, double &into) : m_inner(inner), m_into(into) {}
    AXElement applicationElement(qint32 pid) override { Timed t(m_into); return m_inner.applicationElement(pid); }
    AXElement systemWideElement() override { Timed t(m_into); return m_inner.systemWideElement(); }
    std::optional<AXElement> elementAttribute(const AXElement &e, const QString &a) override { Timed t(m_into); return m_inner.elementAttribute(e, a); }
    std::optional<QString> stringAttribute(const AXElement &e, const QString &a) override { Timed t(m_into); return m_inner.stringAttribute(e, a); }
    std::optional<bool> boolAttribute(const AXElement &e, const QString &a) override { Timed t(m_into); return m_inner.boolAttribute(e, a); }
    std::optional<QSet<QString>> attributeNames(const AXElement &e) override { Timed t(m_into); return m_inner.attributeNames(e); }
    bool isAttributeSettable(const AXElement &e, const QString &a) override { Timed t(m_into); return m_inner.isAttributeSettable(e, a); }
    std::optional<AXTextRange> selectedTextRange(const AXElement &e) override { Timed t(m_into); return m_inner.selectedTextRange(e); }
    std::optional<qint64> characterCount(const AXElement &e) override { Timed t(m_into); return m_inner.characterCount(e); }
    std::optional<bool> textEquals(const AXElement &e, std::optional<AXTextRange> r, const QString &x) override { Timed t(m_into); return m_inner.textEquals(e, r, x); }
    std::optional<bool> textHoldsObjects(const AXElement &e) override { Timed t(m_into); return m_inner.textHoldsObjects(e); }
    bool deleteText(const AXElement &e, AXTextRange r) override { Timed t(m_into); return m_inner.deleteText(e, r); }
    bool replaceText(const AXElement &e, AXTextRange r, const QString &x) override
    {
        Timed t(m_into);
        return m_inner.replaceText(e, r, x);
    }
    // The asynchronous questions: the work up to the wait for the application's answer is ours.
    QCoro::Task<std::optional<AXFieldText>> fieldText(AXElement e) override { Timed t(m_into); return m_inner.fieldText(e); }
    QCoro::Task<std::optional<bool>> textReads(AXElement e, AXTextRange r, QString x, std::optional<qint64> l, qint64 *c) override
    {
        Timed t(m_into);
        return m_inner.textReads(e, r, x, l, c);
    }
    QCoro::Task<std::optional<AXTextRange>> textSelection(AXElement e) override { Timed t(m_into); return m_inner.textSelection(e); }
    QCoro::Task<bool> selectText(AXElement e, AXTextRange r) override { Timed t(m_into); return m_inner.selectText(e, r); }
    QCoro::Task<std::optional<AXTextRun>> textRun(AXElement e, qint64 offset) override { Timed t(m_into); return m_inner.textRun(e, offset); }
    std::optional<AXElement> lastFocusedElement() override { Timed t(m_into); return m_inner.lastFocusedElement(); }
    std::optional<qint32> processIdentifier(const AXElement &e) override { Timed t(m_into); return m_inner.processIdentifier(e); }
    bool isSameElement(const AXElement &a, const AXElement &b) override { Timed t(m_into); return m_inner.isSameElement(a, b); }
    bool isTerminal(const AXElement &e) override { Timed t(m_into); return m_inner.isTerminal(e); }
    AXError requestEnhancedUserInterface(qint32 pid, std::optional<double> timeout) override { Timed t(m_into); return m_inner.requestEnhancedUserInterface(pid, timeout); }
    void beginInspection() override { Timed t(m_into); m_inner.beginInspection(); }
    void endInspection() override { Timed t(m_into); m_inner.endInspection(); }
    void prepareInspection() override { Timed t(m_into); m_inner.prepareInspection(); }
    quint64 timedOutCalls() const override { return m_inner.timedOutCalls(); }

private:
    Accessibility &m_inner;
    double &m_into;
};

// Runs the event loop until `done` or the time runs out; false when it ran out.
bool spin(const std::function<bool()> &done, int timeoutMs);
// One line of figures: median, p90, min and max of `ms`.
void print(const char *name, QList<double> ms);

// The local Qorvel service in a process of its own, as it always is for the application (its work
// after an answer must not count as ours): this program started again with --serve <folder>, which
// creates a confirmed account with credits, writes the service's CA to <folder>/ca.pem and prints
// "ready <auth URL> <correction URL>". The real cloud client, signed in there, reaches it over HTTPS
// through a transport that times the exchanges.
int serve(int argc, char **argv);

// A user's clipboard held by another program, as after a copy in a browser (plain text and HTML,
// offered by Qt under its many text targets): this program started again with --own-clipboard takes
// the clipboard each time a line arrives on its input and answers "owned".
int ownClipboard(int argc, char **argv);

// The --own-clipboard process, started at the first take.
struct ClipboardOwner {
    QProcess process;
    ~ClipboardOwner();
    bool take();
};

// The --serve process, and the cloud client signed in on it over timed HTTPS.
struct LocalService {
    QTemporaryDir dir;
    QProcess process;
    QUrl authUrl, correctionUrl;
    std::shared_ptr<QtHttpTransport> https;
    std::shared_ptr<TimingTransport> timing;
    std::unique_ptr<VPSRefreshScheduler> scheduler;
    std::unique_ptr<QorvelAuthService> auth;
    std::unique_ptr<QorvelCloudService> cloud;

    ~LocalService();

    bool start(Sleeper &retrySleeper);
};

// A text field to correct: `prepare` puts the text in it and gives it the keyboard focus, `holds`
// tells whether it ended with the expected text.
class BenchTarget {
public:
    virtual ~BenchTarget() = default;
    virtual const char *name() const = 0;
    virtual bool start() = 0;
    virtual bool prepare(const QString &text) = 0;
    virtual bool holds(const QString &expected) = 0;
};

class QtTarget final : public BenchTarget {
public:
    const char *name() const override { return "Qt target"; }
    bool start() override { return m_target.start(); }
    bool prepare(const QString &text) override
    {
        return m_target.setText(QStringLiteral("editor"), text) && m_target.command("focus editor")
            && m_target.waitForFocus(QStringLiteral("editor"));
    }
    bool holds(const QString &expected) override
    {
        return m_target.waitForText(QStringLiteral("editor"), expected, 3000);
    }

private:
    test::TargetApp m_target;
};

// Mousepad, kept open across the runs as a user's editor is.
class GtkTarget final : public BenchTarget {
public:
    const char *name() const override { return "GTK target (Mousepad)"; }
    bool start() override { return m_mousepad.start(QString()); }
    bool prepare(const QString &text) override { return m_mousepad.typeOver(text); }
    // GTK pastes when the clipboard's answer comes, after the keys that follow the paste: the file is
    // saved again until it holds the expected text or the time runs out.
    bool holds(const QString &expected) override;

private:
    test::Mousepad m_mousepad;
};

} // namespace qorvel::bench
