#pragma once

#include <QObject>

namespace qorvel {

// The checkout service of the process. Credit packs cannot be bought yet: it holds no state.
class QorvelPaymentService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static QorvelPaymentService &shared();
};

} // namespace qorvel
