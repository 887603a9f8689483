#pragma once

// The application as users run it, signed in on the local Qorvel service, beside the editors' page in a
// browser and a clipboard of the user's held by another program: what the suites that correct in web
// editors word by word share. Header-only: only the suites that link the local service include it.
#include "AppUnderTest.h"
#include "Browsers.h"
#include "ClipboardProbe.h"
#include "ForeignClipboard.h"
#include "LocalServiceApp.h"
#include "TargetApp.h"
#include "WebEditors.h"

#include "server/LocalQorvelService.h"
#include "server/corrections/Corrections.h"

#include <QDirIterator>
#include <QFileInfo>

#include <memory>
#include <optional>

namespace qorvel::test {

struct SignedInEditors {
    QString bundleID = QStringLiteral(QORVEL_PRODUCTION_BUNDLE_ID);
    QString email;
    LocalServiceRun run;
    std::unique_ptr<TestBackendAccount> account;
    std::unique_ptr<AppUnderTest> app;
    std::unique_ptr<ForeignClipboardOwner> user;
    std::optional<ClipboardOffer> clipboard;
    // The browser of the rows now running, with its page.
    EditorsInBrowser editors;

    // The service, an account of `email` signed up, confirmed and signed in; an error, or empty.
    QString start(const QString &address, const QString &password)
    {
        email = address;
        if (!run.start(bundleID))
            return run.error;
        account = std::make_unique<TestBackendAccount>(run.service->authUrl(), run.service->caCertificates(), bundleID);
        if (await(account->auth->signUp(email, password)) != std::optional<bool>(false)
            || !run.service->confirm(run.service->outbox().first().link)
            || await(account->auth->signIn(email, password)) != std::optional<bool>(true))
            return QStringLiteral("the account could not be signed in");
        if (!startApp())
            return QStringLiteral("the application did not start");
        if (!ownUserClipboard())
            return QStringLiteral("the user's clipboard could not be owned");
        return {};
    }

    bool startApp()
    {
        // The "Fast" speed: a field under 1000 characters costs one known price.
        app = std::make_unique<AppUnderTest>(run.root.path(), QStringLiteral("QorvelVPS"), bundleID);
        if (!app->start(run.appPath, {{QStringLiteral("qorvelCloudModel"),
                                       AppUnderTest::typed(QStringLiteral("string"), QStringLiteral("fast"))}}))
            return false;
        // Its splash had the keyboard for a moment: the user goes back to the browser.
        return !editors.browser || editors.browser->focus();
    }

    bool ownUserClipboard()
    {
        user = std::make_unique<ForeignClipboardOwner>();
        if (!user->startXclip("KNOWN caf\xc3\xa9"))
            return false;
        clipboard = readClipboardOffer();
        return clipboard.has_value();
    }

    void stop()
    {
        editors.browser.reset();
        if (app)
            app->stop();
    }

    double credits() const { return run.service->availableCredits(email); }

    // Presses the trigger as a user does; a loaded browser tells accessibility of a focus that moved a
    // moment late, and a press that found no field there (nothing changed, nothing charged) is repeated,
    // as a user would. True once the correction holds the page or has ended. `after` runs right after
    // each press.
    bool trigger(const QString &before, double creditsBefore, int &ended, const std::function<void()> &after = {})
    {
        for (int press = 0; press < 3; ++press) {
            ended = app->endedCorrections();
            if (!xdotool({QStringLiteral("key"), QStringLiteral("105")}))
                return false;
            if (after)
                after();
            if (!spinUntil([&] { return editors.page->server().holding() || app->endedCorrections() > ended; }, 60000))
                return false;
            // A press the user's own key or click stopped is theirs, not one to repeat.
            const QString outcome = app->lastOutcome();
            if (editors.page->server().holding() || !outcome.startsWith(QLatin1String("correction_capture_unavailable"))
                || outcome.endsWith(QLatin1String("user_interrupted")) || editors.page->model() != before
                || credits() != creditsBefore)
                return true;
            qWarning("pressed again after %s", qPrintable(app->lastOutcome()));
            // The application's window, started again, may have taken the keyboard and left it to no one.
            if (app->lastOutcome().endsWith(QLatin1String("no_frontmost_application")) && !editors.browser->focus())
                return false;
        }
        return true;
    }

    bool endedSince(int ended, int timeoutMs = 60000)
    {
        return spinUntil([&] { return app->endedCorrections() > ended; }, timeoutMs);
    }

    // The size of the application's encrypted correction history; 0 while it has none.
    qint64 historySize() const
    {
        QDirIterator files(run.root.filePath(QStringLiteral("data")), {QStringLiteral("correction-history.encrypted")},
                           QDir::Files, QDirIterator::Subdirectories);
        return files.hasNext() ? QFileInfo(files.next()).size() : 0;
    }

    // Empty when one correction was charged since `creditsBefore` (none: `corrections` 0).
    QString chargeProblem(double creditsBefore, int corrections = 1) const
    {
        const double price = corrections * double(server::Corrections::priceMicroCredits(QStringLiteral("fast"), 1)) / 1e6;
        const double charged = credits() - creditsBefore;
        if (qFuzzyCompare(1 + charged, 1 - price))
            return {};
        return QStringLiteral("charged %1 credits, where %2 expected").arg(-charged).arg(price);
    }

    QString clipboardProblem() const
    {
        const auto now = waitForOfferAgain(*clipboard);
        if (now == clipboard)
            return {};
        return QStringLiteral("clipboard: ") + QString::fromUtf8(now ? now->describe() : QByteArray("unreadable"));
    }

    // What a correction that ended left wrong for the user: their clipboard, the one charge.
    QStringList endProblems(double creditsBefore) const
    {
        QStringList problems{clipboardProblem(), chargeProblem(creditsBefore)};
        problems.removeAll(QString());
        return problems;
    }
};

} // namespace qorvel::test
