#include "shell/PopoverWindowTransition.h"

#include "shell/TransientPopover.h"

namespace qorvel {

PopoverWindowTransition::PopoverWindowTransition(TransientPopover &popover, QObject *parent)
    : QObject(parent), m_popover(popover)
{
    connect(&popover, &TransientPopover::willClose, this, &PopoverWindowTransition::popoverWillClose);
    connect(&popover, &TransientPopover::didClose, this, &PopoverWindowTransition::popoverDidClose);
}

void PopoverWindowTransition::presentAfterClosing(std::function<void()> action)
{
    m_pendingPresentation = std::move(action);
    if (m_isClosing)
        return;
    if (m_popover.isShown()) {
        m_isClosing = true;
        m_popover.close();
        return;
    }
    completeTransition();
}

void PopoverWindowTransition::popoverWillClose()
{
    m_isClosing = true;
}

void PopoverWindowTransition::popoverDidClose()
{
    completeTransition();
}

void PopoverWindowTransition::completeTransition()
{
    m_isClosing = false;
    auto action = std::exchange(m_pendingPresentation, nullptr);
    if (action)
        action();
}

} // namespace qorvel
