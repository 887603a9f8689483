#pragma once

#include <exception>

namespace qorvel {

// How a browser sign-in or verification ended without a usable callback.
class QorvelOAuthError : public std::exception {
public:
    enum class Case { secureRandomUnavailable, invalidCallback, providerRejected, cancelled, browserUnavailable };

    explicit QorvelOAuthError(Case value) : m_case(value) {}
    Case value() const { return m_case; }
    bool operator==(const QorvelOAuthError &other) const { return m_case == other.m_case; }
    const char *what() const noexcept override { return "browser authentication failed"; }

private:
    Case m_case;
};

} // namespace qorvel
