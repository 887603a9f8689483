#include "model/UserFacingErrorCatalog.h"

#include <algorithm>

namespace qorvel {

namespace {

using Catalog = UserFacingErrorCatalog;
using Operation = Catalog::AuthenticationOperation;

bool isServerFailure(int status)
{
    // 504 is a time-out and has its own sentence in every table.
    return status >= 500 && status <= 599 && status != 504;
}

QString authenticationAction(Operation operation)
{
    switch (operation) {
    case Operation::signUp: return QStringLiteral("create your account");
    case Operation::signIn: return QStringLiteral("sign you in");
    case Operation::emailAction: return QStringLiteral("send the email");
    case Operation::refreshSession: return QStringLiteral("refresh your session");
    case Operation::deleteAccount: return QStringLiteral("delete your account");
    case Operation::deleteGoogleAccount: return QStringLiteral("verify Google and delete your account");
    }
    return QStringLiteral("complete this action");
}

// What the browser step of a Google operation is called in its sentences.
QString googleFlow(Operation operation)
{
    return operation == Operation::deleteGoogleAccount ? QStringLiteral("verification") : QStringLiteral("sign-in");
}

// A service on this computer that cannot be reached: nothing listens on its port, or it went away.
QString localServiceMessage(URLErrorCode code)
{
    if (code == URLErrorCode::cannotConnectToHost)
        return QStringLiteral("The local Qorvel service is not running. Start it by opening Qorvel from the "
                              "applications menu or with scripts/run, then try again.");
    return QStringLiteral("Qorvel lost its connection to the local Qorvel service. Try again; if the service has "
                          "stopped, start it by opening Qorvel from the applications menu or with scripts/run.");
}

QString networkMessage(URLErrorCode code, NetworkEndpoint endpoint, const QString &action)
{
    switch (code) {
    case URLErrorCode::notConnectedToInternet:
    case URLErrorCode::networkConnectionLost:
    case URLErrorCode::cannotFindHost:
    case URLErrorCode::cannotConnectToHost:
    case URLErrorCode::dnsLookupFailed:
        if (endpoint == NetworkEndpoint::thisComputer)
            return localServiceMessage(code);
        return QStringLiteral("Check your internet connection, then try again.");
    case URLErrorCode::timedOut:
        return QStringLiteral("Qorvel took too long to ") + action + QStringLiteral(". Try again.");
    case URLErrorCode::secureConnectionFailed:
    case URLErrorCode::serverCertificateHasBadDate:
    case URLErrorCode::serverCertificateUntrusted:
    case URLErrorCode::serverCertificateHasUnknownRoot:
    case URLErrorCode::serverCertificateNotYetValid:
    case URLErrorCode::clientCertificateRejected:
    case URLErrorCode::clientCertificateRequired:
        return QStringLiteral("Qorvel could not establish a secure connection. "
                              "Check your computer's date and network, then try again.");
    case URLErrorCode::cancelled:
        return QStringLiteral("The operation was interrupted. Try again.");
    default:
        return QStringLiteral("Qorvel could not ") + action + QStringLiteral(". Try again.");
    }
}

QString correctionHTTP(int status)
{
    switch (status) {
    case 400: return QStringLiteral("Qorvel could not process this text. Check the selection and try again.");
    case 401: return QStringLiteral("Your session expired. Sign in again from Qorvel Settings.");
    case 402: return QStringLiteral("Top up your balance, then try again.");
    case 403: return QStringLiteral("Corrections are unavailable for this account. Open Qorvel to check your account.");
    case 408:
    case 504: return QStringLiteral("The correction took too long. Try again.");
    case 413: return QStringLiteral("This selection is too long. Select a shorter section and try again.");
    case 422: return QStringLiteral("Qorvel could not understand the selected text. Check it and try again.");
    case 425: return QStringLiteral("The correction is still being prepared. Try again shortly.");
    case 429: return QStringLiteral("Both speeds are busy. Try again shortly.");
    default: break;
    }
    if (isServerFailure(status))
        return QStringLiteral("The correction service is temporarily unavailable. Try again shortly.");
    return QStringLiteral("Qorvel could not complete the correction. Try again shortly.");
}

QString checkoutHTTP(int status)
{
    switch (status) {
    case 400:
    case 422: return QStringLiteral("This credit pack is unavailable. Close this window and try again.");
    case 401: return QStringLiteral("Your session expired. Sign in again before purchasing credits.");
    case 403: return QStringLiteral("Purchases are not enabled for this account yet.");
    case 408:
    case 504: return QStringLiteral("Checkout took too long to respond. Try again; no payment was started.");
    case 409: return QStringLiteral("This checkout is no longer open. Try again.");
    case 429: return QStringLiteral("Too many checkout attempts. Wait a moment and try again.");
    default: break;
    }
    if (isServerFailure(status))
        return QStringLiteral("Checkout is temporarily unavailable. Try again; no payment was started.");
    return QStringLiteral("Checkout could not be opened. Try again; no payment was started.");
}

const QString &emailOrPasswordIncorrect()
{
    static const QString sentence = QStringLiteral(
        "The email or password is incorrect. If you signed up with Google, choose Continue with Google.");
    return sentence;
}

// The server's error code, when it is one the client knows; otherwise the status decides.
std::optional<QString> authenticationCodeMessage(const QString &code, Operation operation)
{
    if (code == u"missing_required_field")
        return QStringLiteral("Complete all required fields and try again.");
    if (code == u"invalid_email")
        return QStringLiteral("Enter a valid email address.");
    if (code == u"invalid_password")
        return QStringLiteral("Use a password between 8 and 128 characters.");
    if (code == u"weak_password")
        return QStringLiteral("Choose a stronger password that you have not used elsewhere.");
    if (code == u"account_already_exists")
        return QStringLiteral("An account already exists with this email. Sign in instead. "
                              "If you used Google, choose Continue with Google.");
    if (code == u"email_not_confirmed")
        return QStringLiteral("Confirm your email address first. "
                              "Check your inbox or resend the confirmation email.");
    if (code == u"invalid_credentials") {
        if (operation == Operation::deleteAccount)
            return QStringLiteral("The current password is incorrect.");
        return emailOrPasswordIncorrect();
    }
    if (code == u"reauthentication_failed") {
        if (operation == Operation::deleteAccount)
            return QStringLiteral("The current password is incorrect.");
        if (operation == Operation::deleteGoogleAccount)
            return QStringLiteral("Google verification did not match this Qorvel account. "
                                  "Choose the same Google account and try again.");
        return QStringLiteral("Sign in again and retry.");
    }
    if (code == u"google_auth_failed") {
        if (operation == Operation::deleteGoogleAccount)
            return QStringLiteral("Google verification expired or was not completed. Try again.");
        return QStringLiteral("Google sign-in was not completed. Try again.");
    }
    if (code == u"mfa_required")
        return QStringLiteral("Enter the six-digit code from your authenticator app.");
    if (code == u"invalid_mfa_code")
        return QStringLiteral("The authenticator code is invalid or expired.");
    if (code == u"mfa_unavailable")
        return QStringLiteral("Authenticator verification is temporarily unavailable. Try again shortly.");
    if (code == u"session_invalid" || code == u"session_required")
        return QStringLiteral("Your session expired. Sign in again and retry.");
    if (code == u"account_deletion_failed")
        return QStringLiteral("Your sessions were revoked, but account deletion failed. Sign in and retry.");
    if (code == u"rate_limited")
        return QStringLiteral("Too many attempts. Wait a moment, then try again.");
    if (code == u"challenge_required" || code == u"challenge_failed")
        return QStringLiteral("Sign-up verification could not be completed. Try again.");
    if (code == u"origin_not_allowed" || code == u"invalid_installation_id")
        return QStringLiteral("This version of Qorvel cannot connect securely. Check for updates and try again.");
    // The service's own configuration and back-end failures all read as a temporary outage.
    if (code == u"supabase_auth_request_failed" || code == u"auth_failed" || code == u"supabase_url_missing"
        || code == u"supabase_auth_env_missing" || code == u"rate_limit_env_missing"
        || code == u"rate_limit_backend_failed" || code == u"account_deletion_env_missing")
        return QStringLiteral("The account service is temporarily unavailable. Try again shortly.");
    return std::nullopt;
}

QString authenticationHTTPMessage(int status, Operation operation)
{
    switch (status) {
    case 400:
        if (operation == Operation::signIn)
            return emailOrPasswordIncorrect();
        return QStringLiteral("Check the information you entered and try again.");
    case 401:
        if (operation == Operation::deleteGoogleAccount)
            return QStringLiteral("Google verification could not be confirmed. Try again.");
        if (operation == Operation::signIn)
            return emailOrPasswordIncorrect();
        return QStringLiteral("Your session expired. Sign in again and retry.");
    case 403:
        if (operation == Operation::signUp)
            return QStringLiteral("Sign-up verification failed. Try again.");
        return QStringLiteral("This account action is not allowed. Sign in again and retry.");
    case 408:
    case 504: return QStringLiteral("The account service took too long to respond. Try again.");
    case 429: return QStringLiteral("Too many attempts. Wait a moment, then try again.");
    default: break;
    }
    if (isServerFailure(status))
        return QStringLiteral("The account service is temporarily unavailable. Try again shortly.");
    return QStringLiteral("Qorvel could not ") + authenticationAction(operation) + QStringLiteral(". Try again.");
}

} // namespace

QString UserFacingErrorCatalog::correction(const CorrectionFailure &failure)
{
    QString sentence = correctionCase(failure);
    if (const auto sections = failure.keptSections()) {
        sentence += QStringLiteral(" %1 completed sections").arg(*sections);
        if (const auto credits = failure.keptCredits())
            sentence += QStringLiteral(" (") + QString::asprintf("%.6f", *credits) + QStringLiteral(" credits)");
        sentence += QStringLiteral(" are kept temporarily. Retry the unchanged text now to reuse them without another "
                                   "charge.");
    }
    return sentence;
}

QString UserFacingErrorCatalog::correctionCase(const CorrectionFailure &failure)
{
    using K = CorrectionFailure::Kind;
    switch (failure.kind()) {
    case K::capacityBusy:
        // A wait is told only while it is one a user can act on: a service that asks for more than an
        // hour (or for a day, a year, 2^31 s) is read as "busy", without a number.
        if (const auto seconds = failure.retryAfterSeconds(); seconds && *seconds >= 0 && *seconds <= maximumToldWait)
            return QStringLiteral("Both speeds are busy. Try again in ") + QString::number(*seconds)
                + QStringLiteral(" s.");
        return QStringLiteral("Both speeds are busy. Try again shortly.");
    case K::http:
        return correctionHTTP(failure.status());
    case K::network:
        return networkMessage(failure.networkCode(), failure.networkEndpoint(), QStringLiteral("complete the correction"));
    case K::inputPermissionsMissing:
        return QStringLiteral("Allow Accessibility for Qorvel in your desktop settings, then try again.");
    case K::keyboardMonitoringUnavailable:
        return QStringLiteral("Qorvel could not detect the correction shortcut. Reopen Qorvel and try again.");
    case K::monitoringStartFailed:
        return QStringLiteral("Qorvel could not start the keyboard shortcut. Reopen Qorvel and try again.");
    case K::noTextTarget:
        return QStringLiteral("Place the cursor in an editable text field, or select the text to correct, "
                              "then try again.");
    case K::secureTextField:
        return QStringLiteral("Password fields cannot be corrected. Focus a non-sensitive text field and try again.");
    case K::automaticTextTooLong:
        return QStringLiteral("This field is too long to correct automatically. "
                              "Select the passage to correct, then try again.");
    case K::terminalRequiresSelection:
        return QStringLiteral("In a terminal, select the text to correct, then try again.");
    case K::applicationChanged:
        return QStringLiteral("Not pasted: you switched to another app while Qorvel was working. "
                              "Return to the original field and try again.");
    case K::textChanged:
        return QStringLiteral("Not pasted: the original text or selection changed while Qorvel was working. "
                              "Select it again and try again.");
    case K::verificationUnanswered:
        return QStringLiteral("Not pasted: the app did not confirm your text in time. "
                              "Try again, your correction is kept.");
    case K::pasteFailed:
        return QStringLiteral("Paste failed. Focus the original text field and try again.");
    case K::pasteUnconfirmed:
        switch (failure.kept()) {
        case CorrectionFailure::Kept::history:
            return QStringLiteral("Qorvel could not confirm that the correction reached the field. "
                                  "Check the text: the correction is in your history to copy.");
        case CorrectionFailure::Kept::retry:
            return QStringLiteral("Qorvel could not confirm that the correction reached the field. "
                                  "Check the text: if it did not change, try again, your correction is kept.");
        case CorrectionFailure::Kept::nowhere:
            break;
        }
        return QStringLiteral("Qorvel could not confirm that the correction reached the field. "
                              "Check the text, and correct it again if it did not change.");
    case K::terminalLineBreak:
        return QStringLiteral("A terminal could run a line break as a command. "
                              "Select text on one line, then try again.");
    case K::terminalPasteUnsupported:
        return QStringLiteral("Qorvel cannot paste safely into this terminal. "
                              "Correct the text in another application.");
    case K::formattingNotKept:
        if (failure.kept() == CorrectionFailure::Kept::history)
            return QStringLiteral("Not pasted: the correction would change this text's formatting. "
                                  "The correction is in your history to copy.");
        return QStringLiteral("Not pasted: the correction would change this text's formatting. "
                              "Turn on the correction history to keep such corrections.");
    case K::formattingAtRisk:
        // The field could not be read through accessibility, nor its rich text be given back: either
        // may be remedied, and which one applies cannot be told from here.
        return QStringLiteral("Qorvel cannot see this field's text through accessibility, and pasting the "
                              "correction would change its formatting, so nothing was sent. If this app was opened "
                              "before accessibility was turned on, quit and reopen it; or select a few words in one "
                              "style, then try again.");
    case K::interruptedByUser:
        return QStringLiteral("Stopped: you typed or clicked while Qorvel was correcting, so nothing was changed. "
                              "Try again, your correction is kept.");
    case K::copyInterruptedByUser:
        return QStringLiteral("Stopped: you typed or clicked while Qorvel was copying your text, so nothing was sent. "
                              "Try again.");
    case K::partlyApplied: {
        const bool inHistory = failure.kept() == CorrectionFailure::Kept::history;
        const QString rest = inHistory ? QStringLiteral("The correction is in your history to copy.")
                                       : QStringLiteral("Correct the text again to finish.");
        switch (failure.stoppedBy()) {
        case CorrectionFailure::StoppedBy::user:
            break;
        case CorrectionFailure::StoppedBy::layout:
            return QStringLiteral("Stopped part way: your keyboard layout has no Latin letters, so apps do not take "
                                  "Qorvel's Paste key. The words corrected by then stay, the others are unchanged. ")
                 + rest;
        case CorrectionFailure::StoppedBy::textChanged:
            return QStringLiteral("Stopped part way: the text changed while Qorvel was correcting it. The words "
                                  "corrected by then stay, the others are unchanged. ")
                 + rest;
        case CorrectionFailure::StoppedBy::field:
            return QStringLiteral("Stopped part way: this field did not take one of the changes as Qorvel made it. "
                                  "The words corrected by then stay, the others are unchanged. ")
                 + rest;
        }
        return QStringLiteral("Stopped when you typed or clicked: the words corrected by then stay, the others "
                              "are unchanged. ")
             + rest;
    }
    case K::changeTakenBack:
        if (failure.kept() == CorrectionFailure::Kept::history)
            return QStringLiteral("Not corrected: this field did not take Qorvel's change as it was made, so nothing "
                                  "was changed. The correction is in your history to copy.");
        return QStringLiteral("Not corrected: this field did not take Qorvel's change as it was made, so nothing "
                              "was changed. Turn on the correction history to keep such corrections.");
    case K::applicationRestartRequired:
        return QStringLiteral("This app was opened before accessibility was turned on, so Qorvel cannot see its "
                              "text fields. Quit and reopen it, or select the text to correct, then try again.");
    case K::keyboardLayoutUnsupported:
        return QStringLiteral("Your keyboard layout has no Latin letters, so apps do not take Qorvel's Copy and Paste "
                              "keys. Add a Latin layout such as English (US), then try again.");
    case K::copyUnanswered:
        return QStringLiteral("The app did not hand over your text in time. Try again.");
    case K::unavailableResult:
        return QStringLiteral("Qorvel could not retrieve the correction. Check your account and connection, "
                              "then try again.");
    case K::authenticationRequired:
        return QStringLiteral("Sign in from Qorvel Settings, then try again.");
    case K::insufficientCredits:
        return QStringLiteral("Top up your balance, then try again.");
    case K::admissionUnavailable:
        return QStringLiteral("Qorvel could not confirm the correction request. Try again shortly.");
    case K::secureRecoveryUnavailable:
        return QStringLiteral("Secure recovery is unavailable. Restart Qorvel, then try again.");
    case K::languageUnavailable:
        return QStringLiteral("This correction language is not available right now. "
                              "Choose Smart detection in Settings, then try again.");
    case K::requestEncoding:
        return QStringLiteral("Qorvel could not prepare this text. Select it again and try again.");
    case K::invalidResponse:
        return QStringLiteral("Qorvel received an unreadable correction. Try again.");
    case K::combinedCharacterTooLong:
        return QStringLiteral("This text contains an unusually long combined character. Shorten that part and try "
                              "again.");
    case K::unexpected:
        break;
    }
    return QStringLiteral("Qorvel could not complete the correction. Try again or export logs from Settings.");
}

QString UserFacingErrorCatalog::authentication(const AuthenticationFailure &failure, AuthenticationOperation operation)
{
    using K = AuthenticationFailure::Kind;
    switch (failure.kind()) {
    case K::http:
        // The server's code is more precise than its status, so it always goes first.
        if (failure.code())
            if (auto sentence = authenticationCodeMessage(*failure.code(), operation))
                return *sentence;
        return authenticationHTTPMessage(failure.status(), operation);
    case K::network:
        return networkMessage(failure.networkCode(), failure.networkEndpoint(), authenticationAction(operation));
    case K::invalidEndpoint:
        return QStringLiteral("The secure sign-in service is unavailable. Check for Qorvel updates and try again.");
    case K::invalidResponse:
        return QStringLiteral("Qorvel received an unreadable sign-in response. Try again.");
    case K::incompleteResponse:
        return QStringLiteral("Qorvel received an incomplete sign-in response. Try again.");
    case K::secureStorageUnavailable:
        return QStringLiteral("Qorvel could not securely save your session. Unlock your keyring, then sign in again.");
    case K::googleSecureRandomUnavailable:
        return QStringLiteral("Qorvel could not securely start Google %1. Restart your computer and try again.")
            .arg(googleFlow(operation));
    case K::googleInvalidCallback:
        return QStringLiteral("Google returned an invalid %1 response. Close the browser and try again.")
            .arg(googleFlow(operation));
    case K::googleProviderRejected:
        return QStringLiteral("Google %1 was not completed. Try again.").arg(googleFlow(operation));
    case K::googleBrowserUnavailable:
        return QStringLiteral("Qorvel could not open secure Google %1. Check your default browser and try again.")
            .arg(googleFlow(operation));
    case K::unexpected:
        break;
    }
    return QStringLiteral("Qorvel could not ") + authenticationAction(operation)
        + QStringLiteral(". Try again or export logs from Settings.");
}

QString UserFacingErrorCatalog::checkout(const CheckoutFailure &failure)
{
    using K = CheckoutFailure::Kind;
    switch (failure.kind()) {
    case K::http:
        return checkoutHTTP(failure.status());
    case K::network:
        return networkMessage(failure.networkCode(), failure.networkEndpoint(), QStringLiteral("open checkout"));
    case K::unavailable:
        return QStringLiteral("Secure checkout is unavailable. Try again shortly.");
    case K::authenticationRequired:
        return QStringLiteral("Sign in before purchasing credits.");
    case K::invalidResponse:
        return QStringLiteral("Qorvel received an invalid checkout link. Try again; no payment was started.");
    case K::browserUnavailable:
        return QStringLiteral("Qorvel could not open your browser. Open a browser and try again.");
    case K::unexpected:
        break;
    }
    return QStringLiteral("Qorvel could not open checkout. Try again; no payment was started.");
}

QString UserFacingErrorCatalog::account(const AccountFailure &failure)
{
    using K = AccountFailure::Kind;
    switch (failure.kind()) {
    case K::http: {
        const int status = failure.status();
        if (status == 401)
            return QStringLiteral("Your session expired. Sign in again to refresh your balance.");
        if (status == 403)
            return QStringLiteral("Your account cannot access the balance service. Sign in again.");
        if (status == 408 || status == 504)
            return QStringLiteral("Balance refresh took too long. Try again.");
        if (status == 429)
            return QStringLiteral("Balance refresh is temporarily limited. Wait a moment and try again.");
        if (isServerFailure(status))
            return QStringLiteral("The balance service is temporarily unavailable. Try again shortly.");
        return QStringLiteral("Your balance could not be refreshed. Try again.");
    }
    case K::network:
        return networkMessage(failure.networkCode(), failure.networkEndpoint(), QStringLiteral("refresh your balance"));
    case K::invalidEndpoint:
        return QStringLiteral("Your balance cannot be loaded because the secure service is unavailable.");
    case K::invalidResponse:
        return QStringLiteral("Qorvel received an unreadable balance. Try again.");
    case K::unexpected:
        break;
    }
    return QStringLiteral("Your balance could not be refreshed. Try again or export logs from Settings.");
}

QString UserFacingErrorCatalog::diagnostics(DiagnosticsFailure failure)
{
    switch (failure) {
    case DiagnosticsFailure::notWritable:
        return QStringLiteral("Logs could not be saved in this folder. Choose another location.");
    case DiagnosticsFailure::diskFull:
        return QStringLiteral("Logs could not be saved because this disk is full. Free some space and try again.");
    case DiagnosticsFailure::locationMissing:
        return QStringLiteral("The selected location is unavailable. Choose another folder.");
    case DiagnosticsFailure::unexpected:
        break;
    }
    return QStringLiteral("Logs could not be exported. Choose another location and try again.");
}

QString UserFacingErrorCatalog::settings(SettingsFailure failure)
{
    switch (failure) {
    case SettingsFailure::launchAtLoginChange:
        break;
    }
    return QStringLiteral("Linux could not change Launch at Login. "
                          "Open your desktop's startup applications settings and try there.");
}

QString UserFacingErrorCatalog::accountFlow(AccountFlowFailure failure)
{
    switch (failure) {
    case AccountFlowFailure::testBackendSignIn:
        return QStringLiteral("Unable to connect to QorvelVPS. Check Tailscale and try again.");
    case AccountFlowFailure::signOutUnconfirmed:
        return QStringLiteral("Signed out on this computer, but Qorvel could not confirm that your other sessions were "
                              "revoked. Sign in and sign out again when the account service is available.");
    case AccountFlowFailure::deletionWithoutSession:
        return QStringLiteral("Sign in again before deleting your account.");
    case AccountFlowFailure::testSessionNotRenewed:
        return QStringLiteral("The test session could not be renewed. Sign in again.");
    case AccountFlowFailure::testSessionInconsistent:
        break;
    }
    return QStringLiteral("The renewed test session did not pass its consistency checks. Sign in again.");
}

QString UserFacingErrorCatalog::payment(PaymentFailure failure)
{
    switch (failure) {
    case PaymentFailure::paymentFailed:
        return QStringLiteral("Payment failed. No credits were charged.");
    case PaymentFailure::checkoutExpired:
        return QStringLiteral("Checkout expired. You can start a new payment.");
    case PaymentFailure::statusUnchecked:
        return QStringLiteral("Qorvel could not check this payment. Try again.");
    case PaymentFailure::paymentNotFound:
        break;
    }
    return QStringLiteral("This payment can no longer be found. You can start a new checkout.");
}

QString UserFacingErrorCatalog::update(UpdateFailure failure)
{
    switch (failure) {
    case UpdateFailure::malformedFeed:
        return QStringLiteral("An error occurred while parsing the update feed.");
    case UpdateFailure::improperlySigned:
        return QStringLiteral("The update is improperly signed and could not be validated. Please try again later.");
    case UpdateFailure::retrievalFailed:
        break;
    }
    return QStringLiteral("An error occurred in retrieving update information. Please try again later.");
}

QString UserFacingErrorCatalog::shortcutCapture(ShortcutCaptureFailure failure)
{
    switch (failure) {
    case ShortcutCaptureFailure::otherRecordingActive:
        return QStringLiteral("Finish recording the other shortcut first.");
    case ShortcutCaptureFailure::timedOut:
        return QStringLiteral("Detection timed out. Try again.");
    case ShortcutCaptureFailure::typingKey:
        return QStringLiteral("Typing keys are not accepted. Choose a dedicated non-typing key.");
    case ShortcutCaptureFailure::keyInUse:
        return QStringLiteral("This key is already used by the other shortcut. Choose a different key.");
    case ShortcutCaptureFailure::trialTypingKey:
        return QStringLiteral("Typing keys are not accepted as triggers.");
    case ShortcutCaptureFailure::trialKeyInUse:
        break;
    }
    return QStringLiteral("This key is used by the other mode. Choose a different key.");
}

QString UserFacingErrorCatalog::correctionNotice(CorrectionNotice notice, const ClipboardForms &forms)
{
    QString lost;
    switch (notice) {
    case CorrectionNotice::clipboardNotKeptWhole: {
        // Which forms, where known: of its image, of its text, or of the clipboard as a whole.
        const QStringList names = forms.lostNames();
        if (names.isEmpty()) {
            lost = QStringLiteral("Part of your clipboard");
            break;
        }
        const auto allLost = [&](bool (*kind)(const QString &)) {
            return std::all_of(forms.lost.cbegin(), forms.lost.cend(), kind);
        };
        const auto text = [](const QString &type) {
            return ClipboardTypes::isPlainText(type) || ClipboardTypes::isFormattedText(type);
        };
        lost = allLost(ClipboardTypes::isImage) ? QStringLiteral("The image on your clipboard as ")
               : allLost(text)                  ? QStringLiteral("The text on your clipboard as ")
                                                : QStringLiteral("Your clipboard as ");
        lost += names.size() == 1 ? names.first()
                                  : names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ")
                                        + names.last();
        break;
    }
    case CorrectionNotice::clipboardImageNotKept:
        lost = QStringLiteral("The image on your clipboard");
        break;
    case CorrectionNotice::clipboardTextNotKept:
        lost = QStringLiteral("The text on your clipboard");
        break;
    case CorrectionNotice::clipboardNotKept:
        lost = QStringLiteral("Your clipboard");
        break;
    }
    return lost + QStringLiteral(" could not be read from the app it came from and was not put back. Copy it again "
                                 "before you paste it.");
}

std::optional<UserFacingErrorCatalog::CorrectionFailure>
UserFacingErrorCatalog::admissionFailure(int status, const std::optional<QString> &code)
{
    if (status == 503 && code && *code == u"correction_admission_unavailable")
        return CorrectionFailure::admissionUnavailable();
    return std::nullopt;
}

} // namespace qorvel
