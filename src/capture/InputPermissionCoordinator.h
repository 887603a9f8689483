#pragma once

#include "capture/InputPermissionState.h"
#include "core/CancelToken.h"
#include "core/Sleeper.h"
#include "platform/InputPermission.h"

#include <QObject>

#include <set>

namespace qorvel {

// The one-button flow of a permission row: "Allow" asks the system once, then "Open Settings".
// Each view that shows the permission owns one for its whole life, so attempts are remembered per
// view and never across launches. Its state follows each change the session announces. Main thread
// only.
class InputPermissionCoordinator : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool accessibilityGranted READ accessibilityGranted NOTIFY stateChanged)
    Q_PROPERTY(QString unavailableReason READ unavailableReason NOTIFY stateChanged)

public:
    // Delay of the second read after the system prompt: a grant made right away is seen without
    // any further action.
    static constexpr double refreshDelayAfterPrompt = 0.5;

    InputPermissionCoordinator(InputPermissionState state, InputPermission &permission, Sleeper &sleeper,
                               QObject *parent = nullptr);
    // Created with the permission as it stands now.
    InputPermissionCoordinator(InputPermission &permission, Sleeper &sleeper, QObject *parent = nullptr);
    ~InputPermissionCoordinator() override;

    InputPermissionState state() const { return m_state; }
    bool accessibilityGranted() const { return m_state.accessibilityGranted; }
    const std::set<InputPermissionKind> &attemptedRequests() const { return m_attemptedRequests; }
    // Why the permission is missing (for example a Wayland session), as of the last read; empty
    // when granted or not read yet.
    QString unavailableReason() const { return m_unavailableReason; }
    // Whether the row offers its button: the permission is missing for a reason a button can remove.
    // Under Wayland, say, "Allow" could change nothing, so the row shows only the reason.
    bool offersAction(InputPermissionKind kind) const;

    bool isGranted(InputPermissionKind kind) const { return m_state.isGranted(kind); }
    InputPermissionNextAction nextAction(InputPermissionKind kind) const;

    void performPrimaryAction(InputPermissionKind kind);
    // Reads the permission again.
    void refresh();

Q_SIGNALS:
    void stateChanged();
    void attemptedRequestsChanged();

private:
    void refreshAfterSystemPrompt();

    InputPermission &m_permission;
    Sleeper &m_sleeper;
    InputPermissionState m_state;
    QString m_unavailableReason;
    // As of the last read; a coordinator made from a given state assumes the fixable one.
    InputPermissionBlocker m_blocker = InputPermissionBlocker::accessibilityDisabled;
    std::set<InputPermissionKind> m_attemptedRequests;
    CancelToken m_lifetime; // cancelled when the coordinator goes, ending its delayed refreshes
};

} // namespace qorvel
