#pragma once

#include "platform/ApplicationEventMonitor.h"

#include <QObject>
#include <QPointer>

#include <map>

class QKeyEvent;

namespace qorvel {

// Application event monitors as an event filter on the application object. Key events are translated
// with the X keycode Qt carries on X11 (the native scan code), so keys are named by position as the
// session's key monitor names them.
class QtApplicationEventMonitor final : public QObject, public ApplicationEventMonitor {
    Q_OBJECT
public:
    explicit QtApplicationEventMonitor(QObject *parent = nullptr);
    ~QtApplicationEventMonitor() override;

    std::optional<Token> add(Masks mask, Handler handler) override;
    void remove(Token token) override;

    // The key event a Qt key press or release stands for; none for the release half of an auto-repeat.
    static std::optional<ApplicationEvent> translate(const QKeyEvent &event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry {
        Masks mask;
        Handler handler;
    };
    std::map<Token, Entry> m_monitors;
    Token m_next = 1;
    // Qt passes an event that a widget ignored through the filter again for each parent it
    // propagates to; monitors see each event once. A consumed event never propagates.
    bool isPropagation(QObject *watched, const QEvent *event) const;
    const QEvent *m_lastEvent = nullptr;
    QPointer<QObject> m_lastReceiver;
};

} // namespace qorvel
