// The settings window of the application as users run it, against the local Qorvel service: an
// account is created from its account section and confirmed through the e-mailed link handed over by
// a second instance, shows as signed in with its balance, signs out, signs in again and is deleted
// from the danger zone; neither sign-out nor deletion leaves the account's payment order in the
// preferences. The window is driven through the session's accessibility bus, as assistive
// technology would, so no step depends on where a widget sits or which one has the keyboard.
#include "AppUnderTest.h"
#include "LocalServiceApp.h"

#include "server/LocalQorvelService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <atspi/atspi.h>

#include <csignal>
#include <functional>
#include <utility>

using namespace qorvel;
using namespace qorvel::test;
using server::LocalQorvelService;

namespace {

const QString email = QStringLiteral("lovelace@example.com");
const QString password = QStringLiteral("analytical engine");
const QString bundleID = QStringLiteral(QORVEL_PRODUCTION_BUNDLE_ID);

// The preferences of a finished onboarding, holding a payment order that the checkout tracks for
// an account (any account: only one order is tracked, and it is the signed-in one's or a former one's).
QByteArray preferencesWithTrackedOrder()
{
    const QJsonObject order{{QStringLiteral("orderID"), QStringLiteral("5E0B9B6C-1C55-4B6E-9E5E-6D1A0F5C2B11")},
                            {QStringLiteral("userID"), QStringLiteral("0C7D4A1E-2B3F-4C5D-8E9F-A0B1C2D3E4F5")},
                            {QStringLiteral("pack"), QStringLiteral("regular")},
                            {QStringLiteral("createdAt"), QStringLiteral("2026-12-16T10:00:00Z")}};
    const QJsonObject typedOrder{
        {QStringLiteral("type"), QStringLiteral("data")},
        {QStringLiteral("value"), QString::fromLatin1(QJsonDocument(order).toJson(QJsonDocument::Compact).toBase64())}};
    return QJsonDocument(QJsonObject{{QStringLiteral("qorvelOnboardingCompletedVersion"),
                                      QJsonObject{{QStringLiteral("type"), QStringLiteral("integer")},
                                                  {QStringLiteral("value"), 1}}},
                                     {QStringLiteral("qorvelTrackedPaymentOrderV1"), typedOrder}})
        .toJson();
}

bool holdsTrackedOrder(const QString &preferencesPath)
{
    QFile prefs(preferencesPath);
    return prefs.open(QIODevice::ReadOnly)
        && QJsonDocument::fromJson(prefs.readAll()).object().contains(QStringLiteral("qorvelTrackedPaymentOrderV1"));
}

// Waits for `done` as spinUntil does, but asks it at most every 250 ms. The checks walk the
// application's accessibility tree with blocking calls, and the service the application talks to
// runs on this thread: asked back to back on a loaded machine, they starved it until the
// application's request timed out.
bool pollUntil(const std::function<bool()> &done, int timeoutMs = 15000)
{
    QElapsedTimer asked;
    bool first = true;
    return spinUntil(
        [&] {
            if (!first && asked.elapsed() < 250)
                return false;
            first = false;
            asked.start();
            return done();
        },
        timeoutMs);
}

// An accessible object of another application, held by one reference released with it.
class Accessible {
public:
    explicit Accessible(AtspiAccessible *object = nullptr) : m_object(object) {}
    Accessible(Accessible &&other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    Accessible &operator=(Accessible &&other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~Accessible()
    {
        if (m_object)
            g_object_unref(m_object);
    }
    AtspiAccessible *get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    AtspiAccessible *m_object;
};

QString nameOf(AtspiAccessible *object)
{
    gchar *name = atspi_accessible_get_name(object, nullptr);
    const QString result = QString::fromUtf8(name ? name : "");
    g_free(name);
    return result;
}

bool isVisible(AtspiAccessible *object)
{
    AtspiStateSet *states = atspi_accessible_get_state_set(object);
    const bool visible = states && atspi_state_set_contains(states, ATSPI_STATE_VISIBLE);
    if (states)
        g_object_unref(states);
    return visible;
}

// Depth first under `node`, visible objects only (a hidden page hides its widgets).
Accessible findUnder(AtspiAccessible *node, const std::function<bool(AtspiAccessible *)> &matches, int depth = 0)
{
    if (depth > 40)
        return Accessible();
    const int count = atspi_accessible_get_child_count(node, nullptr);
    for (int i = 0; i < count; ++i) {
        Accessible child(atspi_accessible_get_child_at_index(node, i, nullptr));
        if (!child || !isVisible(child.get()))
            continue;
        if (matches(child.get()))
            return child;
        if (Accessible found = findUnder(child.get(), matches, depth + 1))
            return found;
    }
    return Accessible();
}

Accessible find(qint64 pid, const std::function<bool(AtspiAccessible *)> &matches)
{
    AtspiAccessible *desktop = atspi_get_desktop(0);
    // Widgets come and go as the window changes: ask the application every time.
    atspi_accessible_set_cache_mask(desktop, ATSPI_CACHE_NONE);
    Accessible result;
    const int count = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < count && !result; ++i) {
        Accessible app(atspi_accessible_get_child_at_index(desktop, i, nullptr));
        if (app && qint64(atspi_accessible_get_process_id(app.get(), nullptr)) == pid) {
            atspi_accessible_set_cache_mask(app.get(), ATSPI_CACHE_NONE);
            result = findUnder(app.get(), matches);
        }
    }
    g_object_unref(desktop);
    return result;
}

Accessible button(qint64 pid, const QString &title)
{
    return find(pid, [&title](AtspiAccessible *object) {
        return atspi_accessible_get_role(object, nullptr) == ATSPI_ROLE_PUSH_BUTTON && nameOf(object) == title;
    });
}

bool hasLabel(qint64 pid, const QString &text)
{
    return bool(find(pid, [&text](AtspiAccessible *object) {
        return atspi_accessible_get_role(object, nullptr) == ATSPI_ROLE_LABEL && nameOf(object) == text;
    }));
}

bool isEnabled(AtspiAccessible *object)
{
    AtspiStateSet *states = atspi_accessible_get_state_set(object);
    const bool enabled = states && atspi_state_set_contains(states, ATSPI_STATE_ENABLED);
    if (states)
        g_object_unref(states);
    return enabled;
}

bool hasEnabledButton(qint64 pid, const QString &title)
{
    const Accessible found = button(pid, title);
    return found && isEnabled(found.get());
}

// Presses the visible, enabled button titled `title` once it is there.
bool press(qint64 pid, const QString &title)
{
    Accessible found;
    pollUntil([&] {
        found = button(pid, title);
        return found && isEnabled(found.get());
    }, 10000);
    if (!found || !isEnabled(found.get()))
        return false;
    AtspiAction *action = atspi_accessible_get_action_iface(found.get());
    if (!action)
        return false;
    const bool done = atspi_action_do_action(action, 0, nullptr);
    g_object_unref(action);
    return done;
}

// Fills the visible text field named `name` once it is there.
bool fill(qint64 pid, const QString &name, const QString &text)
{
    Accessible found;
    pollUntil([&] {
        found = find(pid, [&name](AtspiAccessible *object) {
            AtspiEditableText *editable = atspi_accessible_get_editable_text_iface(object);
            if (!editable)
                return false;
            g_object_unref(editable);
            return nameOf(object) == name;
        });
        return bool(found);
    }, 10000);
    if (!found)
        return false;
    AtspiEditableText *editable = atspi_accessible_get_editable_text_iface(found.get());
    const bool done = atspi_editable_text_set_text_contents(editable, text.toUtf8().constData(), nullptr);
    g_object_unref(editable);
    return done;
}

int recordCount(const QString &logPath, const QString &event)
{
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    int count = 0;
    for (const QByteArray &line : log.readAll().split('\n'))
        count += QJsonDocument::fromJson(line).object().value(QStringLiteral("event")).toString() == event;
    return count;
}

} // namespace

class AppSettingsAccountTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QCOMPARE(atspi_init() >= 0, true); }

    void accountLifecycleFromTheSettingsWindow()
    {
        LocalServiceRun run;
        QVERIFY2(run.start(bundleID), qPrintable(run.error));
        LocalQorvelService &service = *run.service;
        const QString &appPath = run.appPath;

        // Onboarding already done, so the settings window is the way in.
        QVERIFY(QDir().mkpath(QFileInfo(run.preferencesPath()).path()));
        const auto writePreferences = [&run] {
            QFile prefs(run.preferencesPath());
            return prefs.open(QIODevice::WriteOnly) && prefs.write(preferencesWithTrackedOrder()) > 0;
        };
        QVERIFY(writePreferences());

        const QProcessEnvironment env = run.environment();
        QVERIFY(!env.isEmpty());
        auto runAgain = [&](const QStringList &arguments) {
            QProcess second;
            second.setProcessChannelMode(QProcess::ForwardedChannels);
            second.setProcessEnvironment(env);
            second.start(appPath, arguments);
            return second.waitForFinished(10000) && second.exitStatus() == QProcess::NormalExit
                && second.exitCode() == 0;
        };
        QProcess app;
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.setProcessEnvironment(env);
        // A failed step leaves no application running behind it.
        auto ended = qScopeGuard([&app] {
            if (app.state() != QProcess::NotRunning) {
                app.kill();
                app.waitForFinished(5000);
            }
        });
        const QString log = run.diagnosticsLog();
        qint64 pid = 0;
        // Starts the application; once it has launched, a plain second start opens its settings
        // window, signed out.
        const auto startWithSettings = [&] {
            const int launches = recordCount(log, QStringLiteral("app_launched"));
            app.start(appPath, {});
            if (!app.waitForStarted())
                return false;
            pid = app.processId();
            return pollUntil([&] { return recordCount(log, QStringLiteral("app_launched")) > launches; }, 10000)
                && runAgain({})
                && pollUntil([&] { return bool(button(pid, QStringLiteral("Create account"))); }, 15000)
                && hasLabel(pid, QStringLiteral("Sign-in required"));
        };
        QVERIFY2(startWithSettings(), "no settings window with its account form");

        // Create the account; it waits for its confirmation.
        QVERIFY(fill(pid, QStringLiteral("Email"), email));
        QVERIFY(fill(pid, QStringLiteral("Password"), password));
        QVERIFY(press(pid, QStringLiteral("Create account")));
        QVERIFY2(pollUntil([&] { return !service.outbox().isEmpty(); }, 20000), "no confirmation e-mail");
        QCOMPARE(service.outbox().size(), 1);
        // The form is free again once the service has answered that the account awaits confirmation.
        QVERIFY(pollUntil([&] { return hasEnabledButton(pid, QStringLiteral("Create account")); }, 10000));
        QCOMPARE(recordCount(log, QStringLiteral("session_signed_in")), 0);

        // The link opened in the browser; its redirect starts a second instance with the
        // application's link, which hands it over, and the pending sign-in completes.
        QVERIFY(service.confirm(service.outbox().last().link));
        QVERIFY(runAgain({QStringLiteral("qorvelvps://email-confirmed")}));
        QVERIFY2(pollUntil([&] { return recordCount(log, QStringLiteral("session_signed_in")) == 1; }, 20000),
                 "not signed in");

        // Signed in: the account's address and its balance as the service keeps it.
        const double credits = service.availableCredits(email);
        QVERIFY(credits >= 0);
        QVERIFY(pollUntil([&] { return hasLabel(pid, email) && bool(button(pid, QStringLiteral("Sign out"))); }, 10000));
        QVERIFY2(pollUntil([&] { return hasLabel(pid, QString::asprintf("%.2f", credits)); }, 15000), "no balance");

        QVERIFY(holdsTrackedOrder(run.preferencesPath()));
        QVERIFY(press(pid, QStringLiteral("Sign out")));
        QVERIFY(pollUntil([&] { return recordCount(log, QStringLiteral("session_signed_out")) == 1; }, 10000));
        QVERIFY(pollUntil([&] { return hasLabel(pid, QStringLiteral("Sign-in required")); }, 10000));
        QVERIFY(service.availableCredits(email) >= 0);
        QVERIFY(pollUntil([&] { return !holdsTrackedOrder(run.preferencesPath()); }, 10000));

        // Another start with an order tracked again, as after a purchase.
        ::kill(pid_t(pid), SIGTERM);
        QVERIFY(app.waitForFinished(10000));
        QVERIFY(writePreferences());
        QVERIFY2(startWithSettings(), "no settings window after the restart");

        // Signed in again with the same credentials, the account is deleted from the danger zone.
        QVERIFY(fill(pid, QStringLiteral("Email"), email));
        QVERIFY(fill(pid, QStringLiteral("Password"), password));
        QVERIFY(press(pid, QStringLiteral("Sign in")));
        QVERIFY2(pollUntil([&] { return recordCount(log, QStringLiteral("session_signed_in")) == 2; }, 20000),
                 "not signed in again");
        QVERIFY(press(pid, QStringLiteral("Delete account\u2026")));
        QVERIFY(fill(pid, QStringLiteral("Current password"), password));
        QVERIFY(press(pid, QStringLiteral("Delete permanently")));
        QVERIFY2(pollUntil([&] { return service.availableCredits(email) < 0; }, 20000), "the account is still there");
        QVERIFY(pollUntil([&] { return recordCount(log, QStringLiteral("account_deletion_succeeded")) == 1; }, 10000));
        QVERIFY(pollUntil([&] { return hasLabel(pid, QStringLiteral("Sign-in required")); }, 10000));
        QVERIFY(pollUntil([&] { return !holdsTrackedOrder(run.preferencesPath()); }, 10000));

        ::kill(pid_t(pid), SIGTERM);
        QVERIFY(app.waitForFinished(5000));
        QCOMPARE(app.exitCode(), 0);
    }
};

QTEST_MAIN(AppSettingsAccountTest)
#include "tst_app_settings_account.moc"
