#include "core/CancelToken.h"

#include <QTimer>

namespace qorvel {

CancelToken::CancelToken() : m_state(std::make_shared<detail::CancelState>()) {}

void CancelToken::cancel() const
{
    if (m_state->cancelled)
        return;
    m_state->cancelled = true;
    Q_EMIT m_state->cancelledNow();
}

bool CancelToken::isCancelled() const { return m_state->cancelled; }

void CancelToken::throwIfCancelled() const
{
    if (m_state->cancelled)
        throw CancellationError();
}

QMetaObject::Connection CancelToken::onCancel(QObject *context, std::function<void()> callback) const
{
    if (m_state->cancelled) {
        callback();
        return {};
    }
    return QObject::connect(m_state.get(), &detail::CancelState::cancelledNow, context,
                            std::move(callback), Qt::SingleShotConnection);
}

} // namespace qorvel
