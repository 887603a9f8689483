#pragma once

#include "model/ClipboardLoss.h"

#include "model/NetworkError.h"
#include "model/URLErrorCode.h"

#include <QString>

#include <optional>

namespace qorvel {

// The one source of sentences for failures the user sees: each typed failure becomes a fixed English
// sentence that says what happened and what to do next. Callers decide which case applies; nothing
// here knows the services that raise them, and no error's own description ever reaches the user.
class UserFacingErrorCatalog {
public:
    UserFacingErrorCatalog() = delete;

    // Failures of one correction, from the trigger to the paste-back. Cases are made by the static
    // functions below; two values are equal when they are the same case with equal payloads.
    class CorrectionFailure {
    public:
        enum class Kind {
            capacityBusy,
            http,
            network,
            inputPermissionsMissing,
            keyboardMonitoringUnavailable,
            monitoringStartFailed,
            noTextTarget,
            secureTextField,
            automaticTextTooLong,
            terminalRequiresSelection,
            applicationChanged,
            textChanged,
            verificationUnanswered,
            pasteFailed,
            pasteUnconfirmed,
            terminalLineBreak,
            terminalPasteUnsupported,
            formattingNotKept,
            formattingAtRisk,
            interruptedByUser,
            copyInterruptedByUser,
            partlyApplied,
            changeTakenBack,
            applicationRestartRequired,
            keyboardLayoutUnsupported,
            copyUnanswered,
            unavailableResult,
            authenticationRequired,
            insufficientCredits,
            admissionUnavailable,
            secureRecoveryUnavailable,
            languageUnavailable,
            requestEncoding,
            invalidResponse,
            combinedCharacterTooLong,
            unexpected,
        };

        constexpr CorrectionFailure() = default;

        static constexpr CorrectionFailure capacityBusy(std::optional<int> retryAfterSeconds = std::nullopt)
        {
            CorrectionFailure f(Kind::capacityBusy);
            f.m_retryAfterSeconds = retryAfterSeconds;
            return f;
        }
        static constexpr CorrectionFailure http(int status)
        {
            CorrectionFailure f(Kind::http);
            f.m_status = status;
            return f;
        }
        static constexpr CorrectionFailure network(URLErrorCode code, NetworkEndpoint endpoint = NetworkEndpoint::remote)
        {
            CorrectionFailure f(Kind::network);
            f.m_networkCode = code;
            f.m_networkEndpoint = endpoint;
            return f;
        }
        static constexpr CorrectionFailure inputPermissionsMissing() { return Kind::inputPermissionsMissing; }
        static constexpr CorrectionFailure keyboardMonitoringUnavailable() { return Kind::keyboardMonitoringUnavailable; }
        static constexpr CorrectionFailure monitoringStartFailed() { return Kind::monitoringStartFailed; }
        static constexpr CorrectionFailure noTextTarget() { return Kind::noTextTarget; }
        static constexpr CorrectionFailure secureTextField() { return Kind::secureTextField; }
        static constexpr CorrectionFailure automaticTextTooLong() { return Kind::automaticTextTooLong; }
        static constexpr CorrectionFailure terminalRequiresSelection() { return Kind::terminalRequiresSelection; }
        static constexpr CorrectionFailure applicationChanged() { return Kind::applicationChanged; }
        static constexpr CorrectionFailure textChanged() { return Kind::textChanged; }
        static constexpr CorrectionFailure verificationUnanswered() { return Kind::verificationUnanswered; }
        static constexpr CorrectionFailure pasteFailed() { return Kind::pasteFailed; }
        // Where the correction of an unconfirmed paste is kept for the user: in the history, for a
        // retry of the unchanged text (which then costs nothing), or nowhere.
        enum class Kept { history, retry, nowhere };
        static constexpr CorrectionFailure pasteUnconfirmed(Kept kept = Kept::history)
        {
            CorrectionFailure f(Kind::pasteUnconfirmed);
            f.m_kept = kept;
            return f;
        }
        static constexpr CorrectionFailure terminalLineBreak() { return Kind::terminalLineBreak; }
        static constexpr CorrectionFailure terminalPasteUnsupported() { return Kind::terminalPasteUnsupported; }
        // A correction made but not placed (its formatting would change), and where it is kept.
        static constexpr CorrectionFailure formattingNotKept(Kept kept = Kept::history)
        {
            CorrectionFailure f(Kind::formattingNotKept);
            f.m_kept = kept;
            return f;
        }
        // Nothing sent: the field's formatting would not survive a correction there.
        static constexpr CorrectionFailure formattingAtRisk() { return Kind::formattingAtRisk; }
        // Nothing changed: the user typed or clicked first.
        static constexpr CorrectionFailure interruptedByUser() { return Kind::interruptedByUser; }
        // Nothing sent: the user typed or clicked while the text was copied.
        static constexpr CorrectionFailure copyInterruptedByUser() { return Kind::copyInterruptedByUser; }
        // What stopped a correction between two changes: the user, a keyboard layout without the paste
        // key, the field, which took a change otherwise than sent (that change was taken back), or its
        // text, changed by another program.
        enum class StoppedBy { user, layout, field, textChanged };
        // Stopped between two changes, and where the whole correction is kept.
        static constexpr CorrectionFailure partlyApplied(Kept kept = Kept::history, StoppedBy by = StoppedBy::user)
        {
            CorrectionFailure f(Kind::partlyApplied);
            f.m_kept = kept;
            f.m_stoppedBy = by;
            return f;
        }
        // Nothing changed: the field did not take the first change as sent (it was taken back).
        static constexpr CorrectionFailure changeTakenBack(Kept kept = Kept::history)
        {
            CorrectionFailure f(Kind::changeTakenBack);
            f.m_kept = kept;
            return f;
        }
        static constexpr CorrectionFailure applicationRestartRequired() { return Kind::applicationRestartRequired; }
        static constexpr CorrectionFailure keyboardLayoutUnsupported() { return Kind::keyboardLayoutUnsupported; }
        static constexpr CorrectionFailure copyUnanswered() { return Kind::copyUnanswered; }
        static constexpr CorrectionFailure unavailableResult() { return Kind::unavailableResult; }
        static constexpr CorrectionFailure authenticationRequired() { return Kind::authenticationRequired; }
        static constexpr CorrectionFailure insufficientCredits() { return Kind::insufficientCredits; }
        static constexpr CorrectionFailure admissionUnavailable() { return Kind::admissionUnavailable; }
        static constexpr CorrectionFailure secureRecoveryUnavailable() { return Kind::secureRecoveryUnavailable; }
        static constexpr CorrectionFailure languageUnavailable() { return Kind::languageUnavailable; }
        static constexpr CorrectionFailure requestEncoding() { return Kind::requestEncoding; }
        static constexpr CorrectionFailure invalidResponse() { return Kind::invalidResponse; }
        static constexpr CorrectionFailure combinedCharacterTooLong() { return Kind::combinedCharacterTooLong; }
        static constexpr CorrectionFailure unexpected() { return Kind::unexpected; }

        // The same failure of a run that kept `sections` corrected sections for a retry, charged
        // `credits` when every one of them reported a charge.
        constexpr CorrectionFailure keepingSections(int sections, std::optional<double> credits) const
        {
            CorrectionFailure f = *this;
            f.m_keptSections = sections;
            f.m_keptCredits = credits;
            return f;
        }

        constexpr Kind kind() const { return m_kind; }
        // Payloads; each is meaningful only for its own case and neutral otherwise.
        constexpr std::optional<int> retryAfterSeconds() const { return m_retryAfterSeconds; }
        constexpr int status() const { return m_status; }
        constexpr URLErrorCode networkCode() const { return m_networkCode; }
        constexpr NetworkEndpoint networkEndpoint() const { return m_networkEndpoint; }
        // Sections kept for a retry, and their charge; absent unless made by keepingSections().
        constexpr std::optional<int> keptSections() const { return m_keptSections; }
        constexpr std::optional<double> keptCredits() const { return m_keptCredits; }
        constexpr Kept kept() const { return m_kept; }
        constexpr StoppedBy stoppedBy() const { return m_stoppedBy; }

        constexpr bool operator==(const CorrectionFailure &) const = default;

    private:
        constexpr CorrectionFailure(Kind kind) : m_kind(kind) {}

        Kind m_kind = Kind::unexpected;
        std::optional<int> m_retryAfterSeconds;
        int m_status = 0;
        URLErrorCode m_networkCode = URLErrorCode::unknown;
        NetworkEndpoint m_networkEndpoint = NetworkEndpoint::remote;
        std::optional<int> m_keptSections;
        std::optional<double> m_keptCredits;
        Kept m_kept = Kept::history;
        StoppedBy m_stoppedBy = StoppedBy::user;
    };

    // Failures of the account service's requests.
    class AuthenticationFailure {
    public:
        enum class Kind {
            http,
            network,
            invalidEndpoint,
            invalidResponse,
            incompleteResponse,
            secureStorageUnavailable,
            unexpected,
            // The browser step of a Google sign-in or verification.
            googleSecureRandomUnavailable,
            googleInvalidCallback,
            googleProviderRejected,
            googleBrowserUnavailable,
        };

        AuthenticationFailure() = default;

        // `code` is the server's error code, when the reply carried one.
        static AuthenticationFailure http(int status, std::optional<QString> code = std::nullopt)
        {
            AuthenticationFailure f(Kind::http);
            f.m_status = status;
            f.m_code = std::move(code);
            return f;
        }
        static AuthenticationFailure network(URLErrorCode code, NetworkEndpoint endpoint = NetworkEndpoint::remote)
        {
            AuthenticationFailure f(Kind::network);
            f.m_networkCode = code;
            f.m_networkEndpoint = endpoint;
            return f;
        }
        static AuthenticationFailure invalidEndpoint() { return Kind::invalidEndpoint; }
        static AuthenticationFailure invalidResponse() { return Kind::invalidResponse; }
        static AuthenticationFailure incompleteResponse() { return Kind::incompleteResponse; }
        static AuthenticationFailure secureStorageUnavailable() { return Kind::secureStorageUnavailable; }
        static AuthenticationFailure unexpected() { return Kind::unexpected; }
        static AuthenticationFailure googleSecureRandomUnavailable() { return Kind::googleSecureRandomUnavailable; }
        static AuthenticationFailure googleInvalidCallback() { return Kind::googleInvalidCallback; }
        static AuthenticationFailure googleProviderRejected() { return Kind::googleProviderRejected; }
        static AuthenticationFailure googleBrowserUnavailable() { return Kind::googleBrowserUnavailable; }

        Kind kind() const { return m_kind; }
        int status() const { return m_status; }
        const std::optional<QString> &code() const { return m_code; }
        URLErrorCode networkCode() const { return m_networkCode; }
        NetworkEndpoint networkEndpoint() const { return m_networkEndpoint; }

        bool operator==(const AuthenticationFailure &) const = default;

    private:
        AuthenticationFailure(Kind kind) : m_kind(kind) {}

        Kind m_kind = Kind::unexpected;
        int m_status = 0;
        std::optional<QString> m_code;
        URLErrorCode m_networkCode = URLErrorCode::unknown;
        NetworkEndpoint m_networkEndpoint = NetworkEndpoint::remote;
    };

    // The account operation during which an authentication failure happened.
    enum class AuthenticationOperation { signUp, signIn, emailAction, refreshSession, deleteAccount, deleteGoogleAccount };

    // Failures of opening a checkout.
    class CheckoutFailure {
    public:
        enum class Kind { http, network, unavailable, authenticationRequired, invalidResponse, browserUnavailable, unexpected };

        constexpr CheckoutFailure() = default;

        static constexpr CheckoutFailure http(int status)
        {
            CheckoutFailure f(Kind::http);
            f.m_status = status;
            return f;
        }
        static constexpr CheckoutFailure network(URLErrorCode code, NetworkEndpoint endpoint = NetworkEndpoint::remote)
        {
            CheckoutFailure f(Kind::network);
            f.m_networkCode = code;
            f.m_networkEndpoint = endpoint;
            return f;
        }
        static constexpr CheckoutFailure unavailable() { return Kind::unavailable; }
        static constexpr CheckoutFailure authenticationRequired() { return Kind::authenticationRequired; }
        static constexpr CheckoutFailure invalidResponse() { return Kind::invalidResponse; }
        static constexpr CheckoutFailure browserUnavailable() { return Kind::browserUnavailable; }
        static constexpr CheckoutFailure unexpected() { return Kind::unexpected; }

        constexpr Kind kind() const { return m_kind; }
        constexpr int status() const { return m_status; }
        constexpr URLErrorCode networkCode() const { return m_networkCode; }
        constexpr NetworkEndpoint networkEndpoint() const { return m_networkEndpoint; }

        constexpr bool operator==(const CheckoutFailure &) const = default;

    private:
        constexpr CheckoutFailure(Kind kind) : m_kind(kind) {}

        Kind m_kind = Kind::unexpected;
        int m_status = 0;
        URLErrorCode m_networkCode = URLErrorCode::unknown;
        NetworkEndpoint m_networkEndpoint = NetworkEndpoint::remote;
    };

    // Failures of refreshing the credit balance.
    class AccountFailure {
    public:
        enum class Kind { http, network, invalidEndpoint, invalidResponse, unexpected };

        constexpr AccountFailure() = default;

        static constexpr AccountFailure http(int status)
        {
            AccountFailure f(Kind::http);
            f.m_status = status;
            return f;
        }
        static constexpr AccountFailure network(URLErrorCode code, NetworkEndpoint endpoint = NetworkEndpoint::remote)
        {
            AccountFailure f(Kind::network);
            f.m_networkCode = code;
            f.m_networkEndpoint = endpoint;
            return f;
        }
        static constexpr AccountFailure invalidEndpoint() { return Kind::invalidEndpoint; }
        static constexpr AccountFailure invalidResponse() { return Kind::invalidResponse; }
        static constexpr AccountFailure unexpected() { return Kind::unexpected; }

        constexpr Kind kind() const { return m_kind; }
        constexpr int status() const { return m_status; }
        constexpr URLErrorCode networkCode() const { return m_networkCode; }
        constexpr NetworkEndpoint networkEndpoint() const { return m_networkEndpoint; }

        constexpr bool operator==(const AccountFailure &) const = default;

    private:
        constexpr AccountFailure(Kind kind) : m_kind(kind) {}

        Kind m_kind = Kind::unexpected;
        int m_status = 0;
        URLErrorCode m_networkCode = URLErrorCode::unknown;
        NetworkEndpoint m_networkEndpoint = NetworkEndpoint::remote;
    };

    // Failures of saving the exported diagnostics log.
    enum class DiagnosticsFailure {
        notWritable,     // no permission to write, or a read-only volume
        diskFull,        // out of space
        locationMissing, // the destination does not exist
        unexpected,      // anything else, file-system error or not
    };

    enum class SettingsFailure {
        launchAtLoginChange, // the system refused to change the launch-at-login registration
    };

    // Outcomes of the account flows that no failed request explains.
    enum class AccountFlowFailure {
        testBackendSignIn,       // any failure of the test backend's sign-in but a cancellation
        signOutUnconfirmed,      // signed out here, the revocation of the other sessions unconfirmed
        deletionWithoutSession,  // a deletion asked for while signed out
        testSessionNotRenewed,   // the test session's check could not renew it
        testSessionInconsistent, // the renewed test session failed its consistency checks
    };

    // Ends of a tracked payment that charged nothing.
    enum class PaymentFailure {
        paymentFailed,
        checkoutExpired,
        paymentNotFound, // the service no longer knows the order
        statusUnchecked, // a refresh got no answer it could read
    };

    // Failures of an update check.
    enum class UpdateFailure {
        malformedFeed,
        improperlySigned, // the feed's key is unusable, or the newest release failed its signature check
        retrievalFailed,  // anything else: an insecure feed, the network, a status, a feed too large
    };

    // Refusals while recording a correction shortcut: in the shortcut controls, and in onboarding's trial.
    enum class ShortcutCaptureFailure {
        otherRecordingActive,
        timedOut,
        typingKey,
        keyInUse,
        trialTypingKey,
        trialKeyInUse,
    };


    // What the toast says beside a correction that reached the field, where the rest did not go well.
    // The clipboard's notices: what of the user's clipboard could not be read, to be put back.
    enum class CorrectionNotice {
        clipboardNotKeptWhole, // some of its types
        clipboardImageNotKept, // its image
        clipboardTextNotKept,  // its text
        clipboardNotKept,      // all of it
    };

    // The longest wait, in seconds, that a "busy" sentence names.
    static constexpr int maximumToldWait = 3600;

    static QString correction(const CorrectionFailure &failure);
    static QString authentication(const AuthenticationFailure &failure, AuthenticationOperation operation);
    static QString checkout(const CheckoutFailure &failure);
    static QString account(const AccountFailure &failure);
    static QString diagnostics(DiagnosticsFailure failure);
    static QString settings(SettingsFailure failure);
    static QString accountFlow(AccountFlowFailure failure);
    static QString payment(PaymentFailure failure);
    static QString update(UpdateFailure failure);
    static QString shortcutCapture(ShortcutCaptureFailure failure);
    // `forms`: the types of the clipboard lost and kept, for a notice of some of them to name which.
    static QString correctionNotice(CorrectionNotice notice, const ClipboardForms &forms = {});

    // The correction service's refusal to admit a request, recognised before generic status handling.
    static std::optional<CorrectionFailure> admissionFailure(int status, const std::optional<QString> &code);

private:
    static QString correctionCase(const CorrectionFailure &failure);
};

} // namespace qorvel
