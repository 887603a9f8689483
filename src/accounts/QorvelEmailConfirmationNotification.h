#pragma once

#include <QObject>
#include <QString>

namespace qorvel {

// The application notification "qorvelEmailConfirmationCallback": the confirmation e-mail's link
// brought the user back. Posted by the application shell; the account views of settings and
// onboarding listen.
class QorvelEmailConfirmationNotification : public QObject {
    Q_OBJECT
public:
    static QString name() { return QStringLiteral("qorvelEmailConfirmationCallback"); }

    using QObject::QObject;
    static QorvelEmailConfirmationNotification &shared();

    void post() { Q_EMIT posted(); }

Q_SIGNALS:
    void posted();
};

} // namespace qorvel
