#pragma once

#include "accounts/QorvelAuthSession.h"

#include <QObject>

#include <functional>
#include <optional>

namespace qorvel {

// The account service: owns the signed-in session and publishes it. Main thread only.
class QorvelAuthService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY sessionChanged)

public:
    // The side effects the service reaches the platform through, so its logic runs without it.
    struct Dependencies {
        std::function<std::optional<QorvelAuthSession>()> loadSession;

        // No session store exists yet on this platform: nobody is signed in at launch.
        static Dependencies live();
    };

    explicit QorvelAuthService(Dependencies dependencies = Dependencies::live(), QObject *parent = nullptr);
    static QorvelAuthService &shared();

    // Absent when nobody is signed in.
    const std::optional<QorvelAuthSession> &session() const { return m_session; }
    bool isSignedIn() const { return m_session.has_value(); }

Q_SIGNALS:
    // After every change of `session`: sign-in, renewal, sign-out, deletion.
    void sessionChanged();

protected:
    // Publishes a new session (the sign-in, renewal and sign-out flows).
    void setSession(std::optional<QorvelAuthSession> session);

private:
    Dependencies m_dependencies;
    std::optional<QorvelAuthSession> m_session;
};

} // namespace qorvel
