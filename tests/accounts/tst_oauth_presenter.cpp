#include "AccountsTestSupport.h"

#include "accounts/QorvelOAuthPresenter.h"
#include "fakes/FakeUrlOpener.h"

#include <QTest>
#include <QWidget>

using namespace qorvel;
using namespace qorvel::test;
using Case = QorvelOAuthError::Case;

namespace {

using Result = std::variant<QUrl, Case>;

// Runs `authenticate` on its own and keeps how it ended.
std::shared_ptr<std::optional<Result>> run(QorvelOAuthPresenter &presenter, const QString &scheme,
                                           CancelToken token = {})
{
    auto out = std::make_shared<std::optional<Result>>();
    [](QorvelOAuthPresenter &p, QString s, CancelToken t, std::shared_ptr<std::optional<Result>> o) -> QCoro::Task<void> {
        try {
            *o = co_await p.authenticate(QUrl(QStringLiteral("https://accounts.example/o/auth?x=1")), s, t);
        } catch (const QorvelOAuthError &error) {
            *o = error.value();
        }
    }(presenter, scheme, token, out);
    return out;
}

const QUrl callback(QStringLiteral("qorvel://auth/callback?code=abc"));

} // namespace

class TestOAuthPresenter : public QObject {
    Q_OBJECT

    struct Fixture {
        FakeUrlOpener browser;
        VirtualTime time{1000};
        QWidget window;
        bool hasWindow = true;
        bool vps = false;
        QorvelOAuthPresenter presenter{dependencies()};

        QorvelOAuthPresenter::Dependencies dependencies()
        {
            QorvelOAuthPresenter::Dependencies d;
            d.browser = &browser;
            d.sleeper = &time;
            d.returnWindow = [this] { return hasWindow ? &window : nullptr; };
            d.configuration = [this] {
                QorvelRuntimeConfiguration configuration;
                configuration.buildChannel = vps ? QStringLiteral("vps") : QStringLiteral("production");
                return configuration;
            };
            return d;
        }
    };

private Q_SLOTS:
    void oneFlowAtATime()
    {
        Fixture f;
        auto first = run(f.presenter, "qorvel");
        drainEvents();
        QVERIFY(f.presenter.isWaiting());
        QCOMPARE(f.presenter.returnWindow(), &f.window);
        QCOMPARE(f.browser.opened.size(), 1);

        auto second = run(f.presenter, "qorvel");
        drainEvents();
        QCOMPARE(**second, Result(Case::browserUnavailable));
        QCOMPARE(f.browser.opened.size(), 1);

        // A URL of another rule leaves the flow waiting; the build's callback ends it, once.
        QVERIFY(!f.presenter.handleCallback(QUrl(QStringLiteral("qorvel://auth/Callback?code=abc"))));
        QVERIFY(f.presenter.handleCallback(callback));
        f.presenter.cancel();
        QVERIFY(!f.presenter.handleCallback(callback));
        drainEvents();
        QCOMPARE(**first, Result(callback));
        QVERIFY(!f.presenter.isWaiting());
        QCOMPARE(f.time.pendingSleepers(), 0);
    }

    void refusedBeforeOpening_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<bool>("vps");
        QTest::addColumn<bool>("hasWindow");
        QTest::addColumn<bool>("browserAccepts");
        QTest::addColumn<int>("opened");
        QTest::newRow("test-backend scheme in production") << "qorvelvps" << false << true << true << 0;
        QTest::newRow("production scheme in the test backend") << "qorvel" << true << true << true << 0;
        QTest::newRow("no window to return to") << "qorvel" << false << false << true << 0;
        QTest::newRow("browser refuses") << "qorvel" << false << true << false << 1;
    }
    void refusedBeforeOpening()
    {
        QFETCH(QString, scheme);
        QFETCH(bool, vps);
        QFETCH(bool, hasWindow);
        QFETCH(bool, browserAccepts);
        QFETCH(int, opened);
        Fixture f;
        f.vps = vps;
        f.hasWindow = hasWindow;
        f.browser.accepts = browserAccepts;
        auto result = run(f.presenter, scheme);
        drainEvents();
        QCOMPARE(**result, Result(Case::browserUnavailable));
        QCOMPARE(f.browser.opened.size(), opened);
        QVERIFY(!f.presenter.isWaiting());
        // Every ending leaves the presenter ready for the next flow.
        auto next = run(f.presenter, vps ? "qorvelvps" : "qorvel");
        drainEvents();
        QCOMPARE(f.presenter.isWaiting(), hasWindow && browserAccepts);
    }

    void endsWithoutCallback_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("time-out") << "timeout";
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("caller's token") << "token";
    }
    void endsWithoutCallback()
    {
        QFETCH(QString, how);
        Fixture f;
        CancelToken token;
        auto result = run(f.presenter, "qorvel", token);
        drainEvents();
        if (how == "timeout") {
            f.time.advance(QorvelOAuthPresenter::timeoutSeconds - 1);
            drainEvents();
            QVERIFY(!result->has_value());
            f.time.advance(1);
        } else if (how == "cancel") {
            f.presenter.cancel();
        } else {
            token.cancel();
        }
        drainEvents();
        QCOMPARE(**result, Result(Case::cancelled));
        QVERIFY(!f.presenter.isWaiting());
        // A callback after the end is not taken.
        QVERIFY(!f.presenter.handleCallback(callback));
        QCOMPARE(f.time.pendingSleepers(), 0);
    }

    void testBackendCallbackRule()
    {
        Fixture f;
        f.vps = true;
        auto result = run(f.presenter, "qorvelvps");
        drainEvents();
        QVERIFY(!f.presenter.handleCallback(callback));
        QVERIFY(!f.presenter.handleCallback(QUrl(QStringLiteral("qorvelvps://auth/callback?code=a#frag"))));
        const QUrl good(QStringLiteral("qorvelvps://auth/callback?code=a&state=s"));
        QVERIFY(f.presenter.handleCallback(good));
        drainEvents();
        QCOMPARE(**result, Result(good));
    }

    void visibleApplicationWindowSkipsPanels()
    {
        QWidget tool(nullptr, Qt::Tool);
        tool.show();
        QCOMPARE(QorvelOAuthPresenter::visibleApplicationWindow(), nullptr);
        QWidget settings;
        settings.show();
        QCOMPARE(QorvelOAuthPresenter::visibleApplicationWindow(), &settings);
    }
};

QTEST_MAIN(TestOAuthPresenter)
#include "tst_oauth_presenter.moc"
