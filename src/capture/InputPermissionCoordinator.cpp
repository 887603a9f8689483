#include "capture/InputPermissionCoordinator.h"

#include "capture/InputControlPermissions.h"

#include <QCoroTask>
#include <QPointer>

namespace qorvel {

namespace {
// Holds the coordinator weakly: a view closed during the wait gets no refresh.
QCoro::Task<void> refreshLater(QPointer<InputPermissionCoordinator> coordinator, Sleeper &sleeper,
                               CancelToken token)
{
    // Refresh even after a cancelled wait, if the coordinator still exists.
    co_await sleeper.sleepUnlessCancelled(InputPermissionCoordinator::refreshDelayAfterPrompt, token);
    if (coordinator)
        coordinator->refresh();
}
} // namespace

InputPermissionCoordinator::InputPermissionCoordinator(InputPermissionState state, InputPermission &permission,
                                                       Sleeper &sleeper, QObject *parent)
    : QObject(parent), m_permission(permission), m_sleeper(sleeper), m_state(state)
{
    // The user may flip the session's switch while the row is on screen, with no window of ours
    // becoming active: the row follows it.
    m_permission.startWatching();
    connect(&m_permission, &InputPermission::changed, this, &InputPermissionCoordinator::refresh);
}

InputPermissionCoordinator::InputPermissionCoordinator(InputPermission &permission, Sleeper &sleeper, QObject *parent)
    : InputPermissionCoordinator(InputPermissionState{}, permission, sleeper, parent)
{
    const InputPermissionBlocker blocker = m_permission.blocker();
    m_state = InputPermissionState{blocker == InputPermissionBlocker::none};
    m_unavailableReason = InputPermission::explanation(blocker);
    m_blocker = blocker;
}

InputPermissionCoordinator::~InputPermissionCoordinator()
{
    m_lifetime.cancel();
}

InputPermissionNextAction InputPermissionCoordinator::nextAction(InputPermissionKind kind) const
{
    return m_state.nextAction(kind, m_attemptedRequests.count(kind) > 0);
}

bool InputPermissionCoordinator::offersAction(InputPermissionKind kind) const
{
    return !m_state.isGranted(kind) && InputPermission::isGrantableInSession(m_blocker);
}

void InputPermissionCoordinator::performPrimaryAction(InputPermissionKind kind)
{
    switch (nextAction(kind)) {
    case InputPermissionNextAction::refresh:
        refresh();
        break;
    case InputPermissionNextAction::request:
        if (m_attemptedRequests.insert(kind).second)
            Q_EMIT attemptedRequestsChanged();
        InputControlPermissions::request(kind, m_permission);
        refreshAfterSystemPrompt();
        break;
    case InputPermissionNextAction::openSettings:
        InputControlPermissions::openSettings(kind, m_permission);
        break;
    }
}

void InputPermissionCoordinator::refresh()
{
    // One read gives both the trust and why it is missing.
    const InputPermissionBlocker blocker = m_permission.blocker();
    const InputPermissionState state{blocker == InputPermissionBlocker::none};
    const QString reason = InputPermission::explanation(blocker);
    if (state == m_state && blocker == m_blocker)
        return;
    m_state = state;
    m_unavailableReason = reason;
    m_blocker = blocker;
    Q_EMIT stateChanged();
}

void InputPermissionCoordinator::refreshAfterSystemPrompt()
{
    refresh();
    refreshLater(QPointer<InputPermissionCoordinator>(this), m_sleeper, m_lifetime);
}

} // namespace qorvel
