#pragma once

#include <QObject>

#include <functional>

namespace qorvel {

class TransientPopover;

// Opens a window from inside the popover only once the popover has finished closing: a popover
// still closing would take the new window's keyboard focus with it.
class PopoverWindowTransition : public QObject {
    Q_OBJECT
public:
    explicit PopoverWindowTransition(TransientPopover &popover, QObject *parent = nullptr);

    // Runs `action` once the popover is closed (at once when it is not shown). A later request made
    // while the popover is still closing replaces this one.
    void presentAfterClosing(std::function<void()> action);

    bool isClosing() const { return m_isClosing; }
    bool hasPendingPresentation() const { return bool(m_pendingPresentation); }

private:
    void popoverWillClose();
    void popoverDidClose();
    void completeTransition();

    TransientPopover &m_popover;
    bool m_isClosing = false;
    std::function<void()> m_pendingPresentation;
};

} // namespace qorvel
