#pragma once

#include "core/CancelToken.h"
#include "correction/trigger/views/CorrectionShortcutEnvironment.h"
#include "model/CorrectionShortcutAction.h"
#include "model/CorrectionTriggerPreference.h"
#include "platform/ApplicationEventMonitor.h"

#include <QCoroTask>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace qorvel {

class SegmentedPicker;

// The key row and the recorder of the main or the second shortcut, with its activation choice. While
// it records, it holds the application-wide recording lock (so the engine ignores its keys) and
// consumes every key that reaches the application's windows.
class CorrectionShortcutControl : public QWidget {
    Q_OBJECT
public:
    static constexpr double captureTimeoutSeconds = 8.0;

    CorrectionShortcutControl(CorrectionShortcutAction action, const CorrectionShortcutEnvironment &environment,
                              QWidget *parent = nullptr);
    ~CorrectionShortcutControl() override;

    bool isRecording() const { return m_captureID.has_value(); }
    std::optional<QString> message() const { return m_message; }
    // The shortcut this control shows: the second one may be none.
    std::optional<CorrectionTriggerPreference> trigger() const;

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();
    void toggleCapture();
    void startCapture();
    void stopCapture();
    void removeShortcut();
    bool handle(const ApplicationEvent &event, const QUuid &id);
    void setMessage(std::optional<QString> message);
    static QCoro::Task<void> runTimeout(QPointer<CorrectionShortcutControl> self, QUuid id, Sleeper *sleeper,
                                        CancelToken token);

    CorrectionShortcutAction m_action;
    CorrectionShortcutEnvironment m_environment;
    std::optional<ApplicationEventMonitor::Token> m_monitor;
    std::optional<QUuid> m_captureID;
    std::optional<QString> m_message;
    CancelToken m_timeout;
    bool m_holdAndDoubleTap = false;
    bool m_destroying = false;

    QWidget *m_invitation;
    QLabel *m_invitationCaption;
    QPushButton *m_addButton;
    QWidget *m_keyRow;
    QLabel *m_title;
    QLabel *m_triggerTitle;
    QPushButton *m_changeButton;
    QWidget *m_activation;
    SegmentedPicker *m_activationPicker;
    QLabel *m_activationCaption;
    QLabel *m_messageLabel;
};

} // namespace qorvel
