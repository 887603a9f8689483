#pragma once

#include <QObject>

namespace qorvel {

// A popover that closes by itself when the user clicks elsewhere. It reports the start of every
// close (also those the user causes) and, on a later turn of the event loop, its end.
class TransientPopover : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isShown() const = 0;
    // Closes without asking anyone; nothing when it is not shown.
    virtual void close() = 0;

Q_SIGNALS:
    void willClose();
    void didClose();
};

} // namespace qorvel
