#pragma once

#include "platform/Reachability.h"

#include <QObject>

namespace qorvel {

// Whether the computer has a usable network path. Online until the first report, so nothing is held
// back at start-up. Main thread.
class ConnectivityService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isOnline READ isOnline NOTIFY isOnlineChanged)

public:
    // Starts `reachability` and follows its reports.
    explicit ConnectivityService(Reachability &reachability, QObject *parent = nullptr);
    static ConnectivityService &shared();

    bool isOnline() const { return m_isOnline; }

Q_SIGNALS:
    // After every path report, also when the value did not change.
    void isOnlineChanged(bool isOnline);

private:
    bool m_isOnline = true;
};

} // namespace qorvel
