#include "model/UserFacingErrorCatalog.h"

#include <QTest>

using namespace qorvel;
using Catalog = UserFacingErrorCatalog;
using CF = Catalog::CorrectionFailure;
using AF = Catalog::AuthenticationFailure;
using Op = Catalog::AuthenticationOperation;
using KF = Catalog::CheckoutFailure;
using BF = Catalog::AccountFailure;
using DF = Catalog::DiagnosticsFailure;
using U = URLErrorCode;

Q_DECLARE_METATYPE(qorvel::UserFacingErrorCatalog::CorrectionFailure)
Q_DECLARE_METATYPE(qorvel::UserFacingErrorCatalog::AuthenticationFailure)
Q_DECLARE_METATYPE(qorvel::UserFacingErrorCatalog::AuthenticationOperation)
Q_DECLARE_METATYPE(qorvel::UserFacingErrorCatalog::CheckoutFailure)
Q_DECLARE_METATYPE(qorvel::UserFacingErrorCatalog::AccountFailure)
Q_DECLARE_METATYPE(qorvel::UserFacingErrorCatalog::DiagnosticsFailure)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

const QString kTls = QStringLiteral(
    "Qorvel could not establish a secure connection. Check your computer's date and network, then try again.");
const QString kOffline = QStringLiteral("Check your internet connection, then try again.");
const QString kInterrupted = QStringLiteral("The operation was interrupted. Try again.");
const QString kEmailOrPassword = QStringLiteral(
    "The email or password is incorrect. If you signed up with Google, choose Continue with Google.");
const QString kAccountOutage = QStringLiteral("The account service is temporarily unavailable. Try again shortly.");

const QList<U> kOfflineCodes = {U::notConnectedToInternet, U::networkConnectionLost, U::cannotFindHost,
                                U::cannotConnectToHost, U::dnsLookupFailed};
const QList<U> kTlsCodes = {U::secureConnectionFailed, U::serverCertificateHasBadDate,
                            U::serverCertificateUntrusted, U::serverCertificateHasUnknownRoot,
                            U::serverCertificateNotYetValid, U::clientCertificateRejected,
                            U::clientCertificateRequired};

// Every case of every family, with representative payloads, to check properties of the whole catalogue.
QStringList everySentence()
{
    QStringList all;
    QList<CF> corrections = {CF::capacityBusy(), CF::capacityBusy(3), CF::inputPermissionsMissing(),
                             CF::keyboardMonitoringUnavailable(), CF::monitoringStartFailed(), CF::noTextTarget(),
                             CF::secureTextField(), CF::automaticTextTooLong(), CF::terminalRequiresSelection(),
                             CF::applicationChanged(), CF::textChanged(), CF::verificationUnanswered(),
                             CF::pasteFailed(), CF::pasteUnconfirmed(), CF::pasteUnconfirmed(CF::Kept::retry),
                             CF::pasteUnconfirmed(CF::Kept::nowhere), CF::formattingNotKept(),
                             CF::formattingNotKept(CF::Kept::nowhere), CF::formattingAtRisk(),
                             CF::copyUnanswered(), CF::unavailableResult(),
                             CF::authenticationRequired(),
                             CF::insufficientCredits(), CF::admissionUnavailable(), CF::secureRecoveryUnavailable(),
                             CF::languageUnavailable(), CF::requestEncoding(), CF::invalidResponse(),
                             CF::combinedCharacterTooLong(), CF::unexpected(),
                             CF::network(U::timedOut).keepingSections(2, 0.5)};
    QList<int> statuses = {0, 99, 400, 401, 402, 403, 408, 409, 413, 418, 422, 425, 429, 500, 503, 504, 599, 600};
    QList<U> codes = kOfflineCodes + kTlsCodes + QList<U>{U::timedOut, U::cancelled, U::badServerResponse};
    for (int s : statuses) {
        corrections << CF::http(s);
        all << Catalog::checkout(KF::http(s)) << Catalog::account(BF::http(s));
    }
    for (U c : codes) {
        for (NetworkEndpoint e : {NetworkEndpoint::remote, NetworkEndpoint::thisComputer}) {
            corrections << CF::network(c, e);
            all << Catalog::checkout(KF::network(c, e)) << Catalog::account(BF::network(c, e));
        }
    }
    for (const CF &f : corrections)
        all << Catalog::correction(f);
    for (KF f : {KF::unavailable(), KF::authenticationRequired(), KF::invalidResponse(), KF::browserUnavailable(),
                 KF::unexpected()})
        all << Catalog::checkout(f);
    for (BF f : {BF::invalidEndpoint(), BF::invalidResponse(), BF::unexpected()})
        all << Catalog::account(f);
    for (DF f : {DF::notWritable, DF::diskFull, DF::locationMissing, DF::unexpected})
        all << Catalog::diagnostics(f);
    all << Catalog::settings(Catalog::SettingsFailure::launchAtLoginChange);
    for (Op op : {Op::signUp, Op::signIn, Op::emailAction, Op::refreshSession, Op::deleteAccount,
                  Op::deleteGoogleAccount}) {
        for (AF f : {AF::invalidEndpoint(), AF::invalidResponse(), AF::incompleteResponse(),
                     AF::secureStorageUnavailable(), AF::unexpected()})
            all << Catalog::authentication(f, op);
        for (int s : statuses)
            all << Catalog::authentication(AF::http(s), op);
        for (U c : codes)
            all << Catalog::authentication(AF::network(c), op);
    }
    return all;
}

} // namespace

class ErrorCatalogTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void correctionSentences_data()
    {
        QTest::addColumn<CF>("failure");
        QTest::addColumn<QString>("sentence");
        auto row = [](const char *name, CF f, const char *s) { QTest::newRow(name) << f << QString::fromUtf8(s); };
        row("capacityBusy, no seconds", CF::capacityBusy(), "Both speeds are busy. Try again shortly.");
        row("capacityBusy, 12 s", CF::capacityBusy(12), "Both speeds are busy. Try again in 12 s.");
        row("capacityBusy, 0 s", CF::capacityBusy(0), "Both speeds are busy. Try again in 0 s.");
        // A wait no user can act on is not told.
        row("capacityBusy, negative", CF::capacityBusy(-5), "Both speeds are busy. Try again shortly.");
        row("capacityBusy, an hour", CF::capacityBusy(3600), "Both speeds are busy. Try again in 3600 s.");
        row("capacityBusy, over an hour", CF::capacityBusy(3601), "Both speeds are busy. Try again shortly.");
        row("capacityBusy, 2^31 - 1 s", CF::capacityBusy(2147483647), "Both speeds are busy. Try again shortly.");
        row("inputPermissionsMissing (Linux wording)", CF::inputPermissionsMissing(),
            "Allow Accessibility for Qorvel in your desktop settings, then try again.");
        row("keyboardMonitoringUnavailable", CF::keyboardMonitoringUnavailable(),
            "Qorvel could not detect the correction shortcut. Reopen Qorvel and try again.");
        row("monitoringStartFailed", CF::monitoringStartFailed(),
            "Qorvel could not start the keyboard shortcut. Reopen Qorvel and try again.");
        row("noTextTarget", CF::noTextTarget(),
            "Place the cursor in an editable text field, or select the text to correct, then try again.");
        row("secureTextField", CF::secureTextField(),
            "Password fields cannot be corrected. Focus a non-sensitive text field and try again.");
        row("automaticTextTooLong", CF::automaticTextTooLong(),
            "This field is too long to correct automatically. Select the passage to correct, then try again.");
        row("terminalRequiresSelection", CF::terminalRequiresSelection(),
            "In a terminal, select the text to correct, then try again.");
        row("applicationChanged", CF::applicationChanged(),
            "Not pasted: you switched to another app while Qorvel was working. Return to the original field and try again.");
        row("textChanged", CF::textChanged(),
            "Not pasted: the original text or selection changed while Qorvel was working. Select it again and try again.");
        row("verificationUnanswered", CF::verificationUnanswered(),
            "Not pasted: the app did not confirm your text in time. Try again, your correction is kept.");
        row("pasteFailed", CF::pasteFailed(), "Paste failed. Focus the original text field and try again.");
        // A key of the user's, with or without a selection: nothing to select again.
        row("interruptedByUser", CF::interruptedByUser(),
            "Stopped: you typed or clicked while Qorvel was correcting, so nothing was changed. Try again, your "
            "correction is kept.");
        // A busy application, not a missing field: the same key again is the remedy.
        row("copyUnanswered", CF::copyUnanswered(), "The app did not hand over your text in time. Try again.");
        row("pasteUnconfirmed", CF::pasteUnconfirmed(),
            "Qorvel could not confirm that the correction reached the field. "
            "Check the text: the correction is in your history to copy.");
        row("formattingNotKept", CF::formattingNotKept(),
            "Not pasted: the correction would change this text's formatting. The correction is in your history to "
            "copy.");
        row("formattingNotKept, history off", CF::formattingNotKept(CF::Kept::nowhere),
            "Not pasted: the correction would change this text's formatting. Turn on the correction history to keep "
            "such corrections.");
        // Neither a restart nor a shorter selection named as the one remedy: either may be it.
        row("formattingAtRisk", CF::formattingAtRisk(),
            "Qorvel cannot see this field's text through accessibility, and pasting the correction would change its "
            "formatting, so nothing was sent. If this app was opened before accessibility was turned on, quit and "
            "reopen it; or select a few words in one style, then try again.");
        // With the history off, the sentence says where the correction is instead.
        row("pasteUnconfirmed, kept for a retry", CF::pasteUnconfirmed(CF::Kept::retry),
            "Qorvel could not confirm that the correction reached the field. "
            "Check the text: if it did not change, try again, your correction is kept.");
        row("pasteUnconfirmed, kept nowhere", CF::pasteUnconfirmed(CF::Kept::nowhere),
            "Qorvel could not confirm that the correction reached the field. "
            "Check the text, and correct it again if it did not change.");
        row("unavailableResult", CF::unavailableResult(),
            "Qorvel could not retrieve the correction. Check your account and connection, then try again.");
        row("authenticationRequired", CF::authenticationRequired(), "Sign in from Qorvel Settings, then try again.");
        row("insufficientCredits", CF::insufficientCredits(), "Top up your balance, then try again.");
        row("admissionUnavailable", CF::admissionUnavailable(),
            "Qorvel could not confirm the correction request. Try again shortly.");
        row("secureRecoveryUnavailable", CF::secureRecoveryUnavailable(),
            "Secure recovery is unavailable. Restart Qorvel, then try again.");
        row("languageUnavailable", CF::languageUnavailable(),
            "This correction language is not available right now. Choose Smart detection in Settings, then try again.");
        row("requestEncoding", CF::requestEncoding(), "Qorvel could not prepare this text. Select it again and try again.");
        row("invalidResponse", CF::invalidResponse(), "Qorvel received an unreadable correction. Try again.");
        row("unexpected", CF::unexpected(),
            "Qorvel could not complete the correction. Try again or export logs from Settings.");

        row("http 400", CF::http(400), "Qorvel could not process this text. Check the selection and try again.");
        row("http 401", CF::http(401), "Your session expired. Sign in again from Qorvel Settings.");
        row("http 402", CF::http(402), "Top up your balance, then try again.");
        row("http 403", CF::http(403),
            "Corrections are unavailable for this account. Open Qorvel to check your account.");
        row("http 408", CF::http(408), "The correction took too long. Try again.");
        row("http 504 before the 5xx range", CF::http(504), "The correction took too long. Try again.");
        row("http 413", CF::http(413), "This selection is too long. Select a shorter section and try again.");
        row("http 422", CF::http(422), "Qorvel could not understand the selected text. Check it and try again.");
        row("http 425", CF::http(425), "The correction is still being prepared. Try again shortly.");
        row("http 429 = capacityBusy", CF::http(429), "Both speeds are busy. Try again shortly.");
        const char *unavailable = "The correction service is temporarily unavailable. Try again shortly.";
        row("http 500", CF::http(500), unavailable);
        row("http 503", CF::http(503), unavailable);
        row("http 599", CF::http(599), unavailable);
        const char *other = "Qorvel could not complete the correction. Try again shortly.";
        row("http 418", CF::http(418), other);
        row("http 600", CF::http(600), other);
        row("http 99", CF::http(99), other);
        row("http 200", CF::http(200), other);

        row("network timedOut", CF::network(U::timedOut), "Qorvel took too long to complete the correction. Try again.");
        row("network unlisted", CF::network(U::badServerResponse),
            "Qorvel could not complete the correction. Try again.");
        row("network unknown", CF::network(U::unknown), "Qorvel could not complete the correction. Try again.");
    }

    void correctionSentences()
    {
        QFETCH(CF, failure);
        QFETCH(QString, sentence);
        QCOMPARE(Catalog::correction(failure), sentence);
    }

    // The code groups are shared by every family; each family fills in its own action phrase.
    void networkCodeGroups()
    {
        for (U code : kOfflineCodes) {
            QCOMPARE(Catalog::correction(CF::network(code)), kOffline);
            QCOMPARE(Catalog::checkout(KF::network(code)), kOffline);
            QCOMPARE(Catalog::account(BF::network(code)), kOffline);
            QCOMPARE(Catalog::authentication(AF::network(code), Op::signIn), kOffline);
        }
        for (U code : kTlsCodes) {
            QCOMPARE(Catalog::correction(CF::network(code)), kTls);
            QCOMPARE(Catalog::checkout(KF::network(code)), kTls);
            QCOMPARE(Catalog::account(BF::network(code)), kTls);
            QCOMPARE(Catalog::authentication(AF::network(code), Op::deleteAccount), kTls);
        }
        QCOMPARE(Catalog::correction(CF::network(U::cancelled)), kInterrupted);
        QCOMPARE(Catalog::checkout(KF::network(U::cancelled)), kInterrupted);
        QCOMPARE(Catalog::account(BF::network(U::cancelled)), kInterrupted);
        QCOMPARE(Catalog::authentication(AF::network(U::cancelled), Op::signUp), kInterrupted);

        QCOMPARE(Catalog::checkout(KF::network(U::timedOut)), u"Qorvel took too long to open checkout. Try again.");
        QCOMPARE(Catalog::checkout(KF::network(U::dataNotAllowed)), u"Qorvel could not open checkout. Try again.");
        QCOMPARE(Catalog::account(BF::network(U::timedOut)),
                 u"Qorvel took too long to refresh your balance. Try again.");
        QCOMPARE(Catalog::account(BF::network(U::badURL)), u"Qorvel could not refresh your balance. Try again.");
    }

    // A service on this computer that cannot be reached is not the internet's fault: refused, it is
    // not running; otherwise it went away. Every family says so; the other groups keep their sentences.
    void localServiceSentences()
    {
        const QString notRunning = QStringLiteral(
            "The local Qorvel service is not running. Start it by opening Qorvel from the applications menu or "
            "with scripts/run, then try again.");
        const QString lost = QStringLiteral(
            "Qorvel lost its connection to the local Qorvel service. Try again; if the service has stopped, start "
            "it by opening Qorvel from the applications menu or with scripts/run.");
        const auto local = NetworkEndpoint::thisComputer;
        for (U code : kOfflineCodes) {
            const QString expected = code == U::cannotConnectToHost ? notRunning : lost;
            QCOMPARE(Catalog::correction(CF::network(code, local)), expected);
            QCOMPARE(Catalog::checkout(KF::network(code, local)), expected);
            QCOMPARE(Catalog::account(BF::network(code, local)), expected);
            QCOMPARE(Catalog::authentication(AF::network(code, local), Op::signIn), expected);
            QCOMPARE(Catalog::correction(CF::network(code, NetworkEndpoint::remote)), kOffline);
        }
        QCOMPARE(Catalog::correction(CF::network(U::cannotConnectToHost, local).keepingSections(1, std::nullopt)),
                 notRunning + QStringLiteral(" 1 completed sections are kept temporarily. Retry the unchanged text "
                                             "now to reuse them without another charge."));
        for (U code : kTlsCodes)
            QCOMPARE(Catalog::correction(CF::network(code, local)), kTls);
        QCOMPARE(Catalog::correction(CF::network(U::timedOut, local)),
                 u"Qorvel took too long to complete the correction. Try again.");
        QCOMPARE(Catalog::account(BF::network(U::cancelled, local)), kInterrupted);
        QVERIFY(CF::network(U::cannotConnectToHost, local) != CF::network(U::cannotConnectToHost));
    }

    void authenticationSentences_data()
    {
        QTest::addColumn<AF>("failure");
        QTest::addColumn<Op>("operation");
        QTest::addColumn<QString>("sentence");
        auto row = [](const char *name, AF f, Op op, const QString &s) { QTest::newRow(name) << f << op << s; };
        auto code = [](const char *c, int status = 400) { return AF::http(status, QString::fromUtf8(c)); };

        // Server codes.
        row("missing_required_field", code("missing_required_field"), Op::signUp,
            u"Complete all required fields and try again."_qs);
        row("invalid_email", code("invalid_email"), Op::signUp, u"Enter a valid email address."_qs);
        row("invalid_password", code("invalid_password"), Op::signUp,
            u"Use a password between 8 and 128 characters."_qs);
        row("weak_password", code("weak_password"), Op::signUp,
            u"Choose a stronger password that you have not used elsewhere."_qs);
        row("account_already_exists", code("account_already_exists", 409), Op::signUp,
            u"An account already exists with this email. Sign in instead. If you used Google, choose Continue with Google."_qs);
        row("email_not_confirmed", code("email_not_confirmed", 403), Op::signIn,
            u"Confirm your email address first. Check your inbox or resend the confirmation email."_qs);
        row("invalid_credentials, deleteAccount", code("invalid_credentials"), Op::deleteAccount,
            u"The current password is incorrect."_qs);
        row("invalid_credentials, signIn", code("invalid_credentials"), Op::signIn, kEmailOrPassword);
        row("invalid_credentials, deleteGoogleAccount", code("invalid_credentials"), Op::deleteGoogleAccount,
            kEmailOrPassword);
        row("reauthentication_failed, deleteAccount", code("reauthentication_failed"), Op::deleteAccount,
            u"The current password is incorrect."_qs);
        row("reauthentication_failed, deleteGoogleAccount", code("reauthentication_failed"), Op::deleteGoogleAccount,
            u"Google verification did not match this Qorvel account. Choose the same Google account and try again."_qs);
        row("reauthentication_failed, refreshSession", code("reauthentication_failed"), Op::refreshSession,
            u"Sign in again and retry."_qs);
        row("google_auth_failed, deleteGoogleAccount", code("google_auth_failed"), Op::deleteGoogleAccount,
            u"Google verification expired or was not completed. Try again."_qs);
        row("google_auth_failed, signIn", code("google_auth_failed"), Op::signIn,
            u"Google sign-in was not completed. Try again."_qs);
        row("mfa_required", code("mfa_required", 401), Op::deleteAccount,
            u"Enter the six-digit code from your authenticator app."_qs);
        row("invalid_mfa_code", code("invalid_mfa_code", 401), Op::deleteAccount,
            u"The authenticator code is invalid or expired."_qs);
        row("mfa_unavailable", code("mfa_unavailable", 503), Op::deleteAccount,
            u"Authenticator verification is temporarily unavailable. Try again shortly."_qs);
        row("session_invalid", code("session_invalid", 401), Op::signIn,
            u"Your session expired. Sign in again and retry."_qs);
        row("session_required", code("session_required", 401), Op::deleteAccount,
            u"Your session expired. Sign in again and retry."_qs);
        row("account_deletion_failed", code("account_deletion_failed", 500), Op::deleteAccount,
            u"Your sessions were revoked, but account deletion failed. Sign in and retry."_qs);
        row("rate_limited beats status 401", code("rate_limited", 401), Op::signIn,
            u"Too many attempts. Wait a moment, then try again."_qs);
        row("challenge_required", code("challenge_required"), Op::signUp,
            u"Sign-up verification could not be completed. Try again."_qs);
        row("challenge_failed", code("challenge_failed"), Op::signUp,
            u"Sign-up verification could not be completed. Try again."_qs);
        const QString outdated = u"This version of Qorvel cannot connect securely. Check for updates and try again."_qs;
        row("origin_not_allowed", code("origin_not_allowed", 403), Op::signIn, outdated);
        row("invalid_installation_id", code("invalid_installation_id"), Op::signUp, outdated);
        for (const char *c : {"supabase_auth_request_failed", "auth_failed", "supabase_url_missing",
                              "supabase_auth_env_missing", "rate_limit_env_missing", "rate_limit_backend_failed",
                              "account_deletion_env_missing"})
            row(c, code(c, 400), Op::signIn, kAccountOutage);

        // Unknown or absent codes fall back to the status; codes match exactly.
        row("unknown code, 401, signIn", code("something_new", 401), Op::signIn, kEmailOrPassword);
        row("code in other case, 401, signIn", code("RATE_LIMITED", 401), Op::signIn, kEmailOrPassword);
        row("empty code, 429", code("", 429), Op::emailAction, u"Too many attempts. Wait a moment, then try again."_qs);

        // Statuses.
        row("400 signIn", AF::http(400), Op::signIn, kEmailOrPassword);
        row("400 signUp", AF::http(400), Op::signUp, u"Check the information you entered and try again."_qs);
        row("401 deleteGoogleAccount", AF::http(401), Op::deleteGoogleAccount,
            u"Google verification could not be confirmed. Try again."_qs);
        row("401 signIn", AF::http(401), Op::signIn, kEmailOrPassword);
        row("401 refreshSession", AF::http(401), Op::refreshSession,
            u"Your session expired. Sign in again and retry."_qs);
        row("403 signUp", AF::http(403), Op::signUp, u"Sign-up verification failed. Try again."_qs);
        row("403 deleteAccount", AF::http(403), Op::deleteAccount,
            u"This account action is not allowed. Sign in again and retry."_qs);
        const QString slow = u"The account service took too long to respond. Try again."_qs;
        row("408", AF::http(408), Op::signIn, slow);
        row("504 before the 5xx range", AF::http(504), Op::signUp, slow);
        row("429", AF::http(429), Op::signIn, u"Too many attempts. Wait a moment, then try again."_qs);
        row("500", AF::http(500), Op::signIn, kAccountOutage);
        row("599", AF::http(599), Op::refreshSession, kAccountOutage);
        row("418 emailAction", AF::http(418), Op::emailAction, u"Qorvel could not send the email. Try again."_qs);
        row("600 signUp", AF::http(600), Op::signUp, u"Qorvel could not create your account. Try again."_qs);
        row("0 signIn", AF::http(0), Op::signIn, u"Qorvel could not sign you in. Try again."_qs);

        // Network: the operation's phrase fills the patterns.
        row("timedOut refreshSession", AF::network(U::timedOut), Op::refreshSession,
            u"Qorvel took too long to refresh your session. Try again."_qs);
        row("unlisted deleteAccount", AF::network(U::badServerResponse), Op::deleteAccount,
            u"Qorvel could not delete your account. Try again."_qs);
        row("timedOut deleteGoogleAccount", AF::network(U::timedOut), Op::deleteGoogleAccount,
            u"Qorvel took too long to verify Google and delete your account. Try again."_qs);

        // Cases without payload.
        row("invalidEndpoint", AF::invalidEndpoint(), Op::signIn,
            u"The secure sign-in service is unavailable. Check for Qorvel updates and try again."_qs);
        row("invalidResponse", AF::invalidResponse(), Op::signIn,
            u"Qorvel received an unreadable sign-in response. Try again."_qs);
        row("incompleteResponse", AF::incompleteResponse(), Op::signUp,
            u"Qorvel received an incomplete sign-in response. Try again."_qs);
        row("secureStorageUnavailable (Linux wording)", AF::secureStorageUnavailable(), Op::signIn,
            u"Qorvel could not securely save your session. Unlock your keyring, then sign in again."_qs);
        row("unexpected deleteGoogleAccount", AF::unexpected(), Op::deleteGoogleAccount,
            u"Qorvel could not verify Google and delete your account. Try again or export logs from Settings."_qs);
        row("unexpected signUp", AF::unexpected(), Op::signUp,
            u"Qorvel could not create your account. Try again or export logs from Settings."_qs);
        row("unexpected signIn", AF::unexpected(), Op::signIn,
            u"Qorvel could not sign you in. Try again or export logs from Settings."_qs);
        row("unexpected emailAction", AF::unexpected(), Op::emailAction,
            u"Qorvel could not send the email. Try again or export logs from Settings."_qs);
        row("unexpected refreshSession", AF::unexpected(), Op::refreshSession,
            u"Qorvel could not refresh your session. Try again or export logs from Settings."_qs);
        row("unexpected deleteAccount", AF::unexpected(), Op::deleteAccount,
            u"Qorvel could not delete your account. Try again or export logs from Settings."_qs);
    }

    void authenticationSentences()
    {
        QFETCH(AF, failure);
        QFETCH(Op, operation);
        QFETCH(QString, sentence);
        QCOMPARE(Catalog::authentication(failure, operation), sentence);
    }

    void checkoutSentences_data()
    {
        QTest::addColumn<KF>("failure");
        QTest::addColumn<QString>("sentence");
        auto row = [](const char *name, KF f, const char *s) { QTest::newRow(name) << f << QString::fromUtf8(s); };
        row("unavailable", KF::unavailable(), "Secure checkout is unavailable. Try again shortly.");
        row("authenticationRequired", KF::authenticationRequired(), "Sign in before purchasing credits.");
        row("invalidResponse", KF::invalidResponse(),
            "Qorvel received an invalid checkout link. Try again; no payment was started.");
        row("browserUnavailable", KF::browserUnavailable(),
            "Qorvel could not open your browser. Open a browser and try again.");
        row("unexpected", KF::unexpected(), "Qorvel could not open checkout. Try again; no payment was started.");
        row("http 400", KF::http(400), "This credit pack is unavailable. Close this window and try again.");
        row("http 422", KF::http(422), "This credit pack is unavailable. Close this window and try again.");
        row("http 401", KF::http(401), "Your session expired. Sign in again before purchasing credits.");
        row("http 403", KF::http(403), "Purchases are not enabled for this account yet.");
        row("http 408", KF::http(408), "Checkout took too long to respond. Try again; no payment was started.");
        row("http 504", KF::http(504), "Checkout took too long to respond. Try again; no payment was started.");
        row("http 409", KF::http(409), "This checkout is no longer open. Try again.");
        row("http 429", KF::http(429), "Too many checkout attempts. Wait a moment and try again.");
        row("http 500", KF::http(500), "Checkout is temporarily unavailable. Try again; no payment was started.");
        row("http 599", KF::http(599), "Checkout is temporarily unavailable. Try again; no payment was started.");
        row("http 402", KF::http(402), "Checkout could not be opened. Try again; no payment was started.");
        row("http 600", KF::http(600), "Checkout could not be opened. Try again; no payment was started.");
    }

    void checkoutSentences()
    {
        QFETCH(KF, failure);
        QFETCH(QString, sentence);
        QCOMPARE(Catalog::checkout(failure), sentence);
    }

    void balanceSentences_data()
    {
        QTest::addColumn<BF>("failure");
        QTest::addColumn<QString>("sentence");
        auto row = [](const char *name, BF f, const char *s) { QTest::newRow(name) << f << QString::fromUtf8(s); };
        row("http 401", BF::http(401), "Your session expired. Sign in again to refresh your balance.");
        row("http 403", BF::http(403), "Your account cannot access the balance service. Sign in again.");
        row("http 408", BF::http(408), "Balance refresh took too long. Try again.");
        row("http 504", BF::http(504), "Balance refresh took too long. Try again.");
        row("http 429", BF::http(429), "Balance refresh is temporarily limited. Wait a moment and try again.");
        row("http 502", BF::http(502), "The balance service is temporarily unavailable. Try again shortly.");
        row("http 404", BF::http(404), "Your balance could not be refreshed. Try again.");
        row("http 600", BF::http(600), "Your balance could not be refreshed. Try again.");
        row("invalidEndpoint", BF::invalidEndpoint(),
            "Your balance cannot be loaded because the secure service is unavailable.");
        row("invalidResponse", BF::invalidResponse(), "Qorvel received an unreadable balance. Try again.");
        row("unexpected", BF::unexpected(),
            "Your balance could not be refreshed. Try again or export logs from Settings.");
    }

    void balanceSentences()
    {
        QFETCH(BF, failure);
        QFETCH(QString, sentence);
        QCOMPARE(Catalog::account(failure), sentence);
    }

    void logExportAndSettingsSentences_data()
    {
        QTest::addColumn<DF>("failure");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("notWritable") << DF::notWritable
                                     << u"Logs could not be saved in this folder. Choose another location."_qs;
        QTest::newRow("diskFull") << DF::diskFull
                                  << u"Logs could not be saved because this disk is full. Free some space and try again."_qs;
        QTest::newRow("locationMissing") << DF::locationMissing
                                         << u"The selected location is unavailable. Choose another folder."_qs;
        QTest::newRow("unexpected") << DF::unexpected
                                    << u"Logs could not be exported. Choose another location and try again."_qs;
    }

    void logExportAndSettingsSentences()
    {
        QFETCH(DF, failure);
        QFETCH(QString, sentence);
        QCOMPARE(Catalog::diagnostics(failure), sentence);
        // The one settings failure, in its Linux wording.
        QCOMPARE(Catalog::settings(Catalog::SettingsFailure::launchAtLoginChange),
                 u"Linux could not change Launch at Login. Open your desktop's startup applications settings and try there."_qs);
    }

    // No sentence may send a Linux user to macOS places.
    void noSentenceNamesMacOS()
    {
        const QStringList all = everySentence();
        QVERIFY(all.size() > 300);
        for (const QString &sentence : all) {
            QVERIFY2(!sentence.contains(u"Mac") && !sentence.contains(u"System Settings"), qPrintable(sentence));
            QVERIFY2(!sentence.isEmpty() && sentence.endsWith(u'.'), qPrintable(sentence));
        }
    }

    void admissionFailure_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<std::optional<QString>>("code");
        QTest::addColumn<bool>("admission");
        const std::optional<QString> admission = u"correction_admission_unavailable"_qs;
        QTest::newRow("503 with the code") << 503 << admission << true;
        QTest::newRow("502 with the code") << 502 << admission << false;
        QTest::newRow("503 without a code") << 503 << std::optional<QString>() << false;
        QTest::newRow("503 with another code") << 503 << std::optional<QString>(u"rate_limited"_qs) << false;
        QTest::newRow("503, code in other case")
            << 503 << std::optional<QString>(u"CORRECTION_ADMISSION_UNAVAILABLE"_qs) << false;
    }

    void admissionFailure()
    {
        QFETCH(int, status);
        QFETCH(std::optional<QString>, code);
        QFETCH(bool, admission);
        const auto failure = Catalog::admissionFailure(status, code);
        QCOMPARE(failure.has_value(), admission);
        if (admission)
            QVERIFY(*failure == CF::admissionUnavailable());
    }

    void equalityComparesCaseAndPayload()
    {
        QVERIFY(CF::capacityBusy() == CF::capacityBusy());
        QVERIFY(CF::capacityBusy(12) == CF::capacityBusy(12));
        QVERIFY(CF::capacityBusy() != CF::capacityBusy(12));
        QVERIFY(CF::capacityBusy(12) != CF::capacityBusy(13));
        QVERIFY(CF::capacityBusy(0) != CF::capacityBusy());
        QVERIFY(CF::http(429) != CF::capacityBusy());
        QVERIFY(CF::http(500) == CF::http(500));
        QVERIFY(CF::http(500) != CF::http(502));
        QVERIFY(CF::network(U::timedOut) != CF::network(U::cancelled));
        QVERIFY(CF::noTextTarget() != CF::secureTextField());
        QVERIFY(CF() == CF::unexpected());

        QVERIFY(AF::http(401) == AF::http(401));
        QVERIFY(AF::http(401, u"rate_limited"_qs) == AF::http(401, u"rate_limited"_qs));
        QVERIFY(AF::http(401) != AF::http(401, u"rate_limited"_qs));
        QVERIFY(AF::http(401, u""_qs) != AF::http(401));
        QVERIFY(AF::http(401, u"a"_qs) != AF::http(401, u"b"_qs));
        QVERIFY(AF::http(401, u"a"_qs) != AF::http(403, u"a"_qs));
        QVERIFY(AF::network(U::timedOut) == AF::network(U::timedOut));

        QVERIFY(KF::http(409) != KF::http(410));
        QVERIFY(KF::unavailable() != KF::unexpected());
        QVERIFY(BF::network(U::timedOut) != BF::network(U::cancelled));
        QVERIFY(BF::invalidEndpoint() == BF::invalidEndpoint());
    }
};

QTEST_GUILESS_MAIN(ErrorCatalogTest)
#include "tst_error_catalog.moc"
