#pragma once

#include "core/CancelToken.h"
#include "model/CorrectionShortcutAction.h"
#include "model/CorrectionTriggerPreference.h"
#include "platform/ApplicationEventMonitor.h"
#include "settings/SettingsEnvironment.h"

#include <QCoroTask>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace qorvel {

class SegmentedPicker;

// The main correction mode, as segments, with what it does.
class CorrectionModePicker : public QWidget {
    Q_OBJECT
public:
    // `compact` leaves out the warning under the contextual mode; `centered` puts a heading above.
    CorrectionModePicker(UserDefaults &defaults, bool compact, bool centered, QWidget *parent = nullptr);

private:
    void refresh();

    UserDefaults &m_defaults;
    bool m_compact;
    SegmentedPicker *m_picker;
    QLabel *m_caption;
    QLabel *m_warning;
};

// The key row and the recorder of the main or the second shortcut, with its activation choice. While
// it records, it holds the application-wide recording lock (so the engine ignores its keys) and
// consumes every key that reaches the application's windows.
class CorrectionShortcutControl : public QWidget {
    Q_OBJECT
public:
    static constexpr double captureTimeoutSeconds = 8.0;

    CorrectionShortcutControl(CorrectionShortcutAction action, const SettingsEnvironment &environment,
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
    SettingsEnvironment m_environment;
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

// The collapsible "Second shortcut" section around the second shortcut's control; it opens collapsed
// each time it is shown.
class OptionalCorrectionShortcutSettings : public QWidget {
    Q_OBJECT
public:
    OptionalCorrectionShortcutSettings(const SettingsEnvironment &environment, QWidget *parent = nullptr);

    bool isExpanded() const { return m_isExpanded; }
    void setExpanded(bool expanded);
    CorrectionShortcutControl *control() const { return m_control; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    UserDefaults &m_defaults;
    bool m_isExpanded = false;
    QPushButton *m_disclosure;
    QWidget *m_header;
    QLabel *m_summary;
    CorrectionShortcutControl *m_control;
};

} // namespace qorvel
