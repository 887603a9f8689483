#include "correction/trigger/views/CorrectionShortcutControl.h"

#include "core/Preferences.h"
#include "core/Sleeper.h"
#include "correction/trigger/CorrectionShortcutCapture.h"
#include "correction/trigger/CorrectionShortcutPreferences.h"
#include "model/CorrectionTriggerActivation.h"
#include "model/CorrectionWritingMode.h"
#include "model/UserFacingErrorCatalog.h"
#include "ui/QorvelKeyboardFocusRing.h"
#include "ui/QorvelWidgets.h"
#include "ui/SegmentedPicker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qorvel {

using namespace QorvelWidgets;
namespace Shortcuts = CorrectionShortcutPreferences;
using CaptureFailure = UserFacingErrorCatalog::ShortcutCaptureFailure;

CorrectionShortcutControl::CorrectionShortcutControl(CorrectionShortcutAction action,
                                                     const CorrectionShortcutEnvironment &environment, QWidget *parent)
    : QWidget(parent), m_action(action), m_environment(environment)
{
    const bool primary = action == CorrectionShortcutAction::primary;
    setObjectName(primary ? QStringLiteral("primaryShortcutControl") : QStringLiteral("alternateShortcutControl"));
    UserDefaults &defaults = *m_environment.defaults;
    m_holdAndDoubleTap = Shortcuts::usesHoldAndDoubleTap(defaults);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(10);

    // Invitation (second shortcut only, while there is none).
    m_invitation = new QWidget(this);
    m_invitation->setObjectName(QStringLiteral("shortcutInvitation"));
    auto *invitationLayout = new QVBoxLayout(m_invitation);
    invitationLayout->setContentsMargins(0, 0, 0, 0);
    auto *heading = label(m_invitation, QStringLiteral("shortcutInvitationHeading"), TextStyle::subheadline,
                          QStringLiteral("Want both styles at your fingertips?"));
    heading->setAlignment(Qt::AlignHCenter);
    invitationLayout->addWidget(heading);
    m_invitationCaption = label(m_invitation, QStringLiteral("shortcutInvitationCaption"), TextStyle::caption);
    m_invitationCaption->setAlignment(Qt::AlignHCenter);
    setSecondary(m_invitationCaption);
    invitationLayout->addWidget(m_invitationCaption);
    m_addButton = new QPushButton(m_invitation);
    m_addButton->setObjectName(QStringLiteral("addShortcutButton"));
    invitationLayout->addWidget(m_addButton, 0, Qt::AlignHCenter);
    layout->addWidget(m_invitation);

    // Key row.
    m_keyRow = new QWidget(this);
    m_keyRow->setObjectName(QStringLiteral("shortcutKeyRow"));
    auto *row = new QHBoxLayout(m_keyRow);
    row->setContentsMargins(0, 0, 0, 0);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    m_title = label(m_keyRow, QStringLiteral("shortcutTitle"), TextStyle::subheadline);
    titles->addWidget(m_title);
    auto *subtitle = label(m_keyRow, QStringLiteral("shortcutSubtitle"), TextStyle::caption,
                           primary ? QStringLiteral("Your main shortcut") : QStringLiteral("Optional second shortcut"));
    setSecondary(subtitle);
    titles->addWidget(subtitle);
    row->addLayout(titles, 1);
    m_triggerTitle = label(m_keyRow, QStringLiteral("shortcutTriggerTitle"), TextStyle::body);
    m_triggerTitle->setWordWrap(false);
    setSecondary(m_triggerTitle);
    row->addWidget(m_triggerTitle);
    m_changeButton = new QPushButton(m_keyRow);
    m_changeButton->setObjectName(QStringLiteral("changeShortcutButton"));
    row->addWidget(m_changeButton);
    if (!primary) {
        auto *remove = new QPushButton(QStringLiteral("Remove"), m_keyRow);
        remove->setObjectName(QStringLiteral("removeShortcutButton"));
        connect(remove, &QPushButton::clicked, this, &CorrectionShortcutControl::removeShortcut);
        row->addWidget(remove);
    }
    layout->addWidget(m_keyRow);

    // Activation.
    m_activation = new QWidget(this);
    m_activation->setObjectName(QStringLiteral("shortcutActivation"));
    auto *activationLayout = new QVBoxLayout(m_activation);
    activationLayout->setContentsMargins(0, 0, 0, 0);
    auto *activationRow = new QHBoxLayout;
    activationRow->addWidget(label(m_activation, QStringLiteral("activationLabel"), TextStyle::body,
                                   QStringLiteral("Activation")));
    activationRow->addStretch();
    QList<QPair<QString, QString>> activations;
    for (const auto activation : CorrectionTriggerActivation::allCases())
        activations.append({activation.title(), activation.rawValue()});
    m_activationPicker = new SegmentedPicker(activations, m_activation);
    m_activationPicker->setObjectName(QStringLiteral("activationSegments"));
    for (auto *segment : m_activationPicker->segments())
        qorvelKeyboardFocusRing(segment, 7);
    activationRow->addWidget(m_activationPicker);
    activationLayout->addLayout(activationRow);
    m_activationCaption = label(m_activation, QStringLiteral("activationCaption"), TextStyle::caption);
    m_activationCaption->setAlignment(Qt::AlignHCenter);
    setSecondary(m_activationCaption);
    activationLayout->addWidget(m_activationCaption);
    layout->addWidget(m_activation);

    m_messageLabel = label(this, QStringLiteral("shortcutMessage"), TextStyle::caption);
    m_messageLabel->setAlignment(Qt::AlignHCenter);
    setSecondary(m_messageLabel);
    layout->addWidget(m_messageLabel);

    connect(m_addButton, &QPushButton::clicked, this, &CorrectionShortcutControl::toggleCapture);
    connect(m_changeButton, &QPushButton::clicked, this, &CorrectionShortcutControl::toggleCapture);
    connect(m_activationPicker, &SegmentedPicker::chosen, this, [this](const QString &value) {
        const auto &preference = m_action == CorrectionShortcutAction::primary
            ? Preferences::correctionTriggerActivation
            : Preferences::alternateCorrectionTriggerActivation;
        preference.write(*m_environment.defaults, value);
    });
    connect(&defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == Preferences::experimentalHoldAndDoubleTap.key) {
            // Either way the option changes what the key means: end a recording in progress.
            stopCapture();
            m_holdAndDoubleTap = Shortcuts::usesHoldAndDoubleTap(*m_environment.defaults);
        }
        refresh();
    });
    refresh();
}

CorrectionShortcutControl::~CorrectionShortcutControl()
{
    m_destroying = true;
    stopCapture();
}

std::optional<CorrectionTriggerPreference> CorrectionShortcutControl::trigger() const
{
    const UserDefaults &defaults = *m_environment.defaults;
    if (m_action == CorrectionShortcutAction::alternate)
        return Shortcuts::alternate(defaults);
    return Shortcuts::mainTrigger(defaults);
}

void CorrectionShortcutControl::refresh()
{
    const UserDefaults &defaults = *m_environment.defaults;
    const bool primary = m_action == CorrectionShortcutAction::primary;
    const bool oneKey = Shortcuts::usesHoldAndDoubleTap(defaults);
    const CorrectionWritingMode mode = m_action.writingMode(Shortcuts::mainWritingMode(defaults));
    const auto shown = trigger();
    const bool recording = m_captureID.has_value();

    setEnabled(!(oneKey && !primary));
    const bool invitation = !primary && !shown;
    m_invitation->setVisible(invitation);
    m_keyRow->setVisible(!invitation);
    m_activation->setVisible(!invitation && !oneKey);

    m_invitationCaption->setText(QStringLiteral("Add an optional shortcut for ") + mode.title()
                                 + QStringLiteral(". One shortcut is all you need to get started."));
    m_addButton->setText(recording ? QStringLiteral("Cancel") : QStringLiteral("Add a second shortcut"));
    m_changeButton->setText(recording ? QStringLiteral("Cancel") : QStringLiteral("Change key"));
    m_title->setText(primary && oneKey ? QStringLiteral("Correction key") : mode.title() + QStringLiteral(" shortcut"));
    m_triggerTitle->setText(shown ? shown->title : QString());

    const auto &activation = primary ? Preferences::correctionTriggerActivation
                                     : Preferences::alternateCorrectionTriggerActivation;
    m_activationPicker->setValue(activation.read(defaults));
    m_activationCaption->setText(primary ? QStringLiteral("Use this shortcut to correct with ") + mode.title()
                                               + QStringLiteral(".")
                                         : QStringLiteral("Use this shortcut to correct directly with ") + mode.title()
                                               + QStringLiteral(". Your main shortcut stays unchanged."));
    m_messageLabel->setVisible(m_message.has_value());
    m_messageLabel->setText(m_message.value_or(QString()));
}

void CorrectionShortcutControl::setMessage(std::optional<QString> message)
{
    m_message = std::move(message);
    refresh();
}

void CorrectionShortcutControl::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    stopCapture();
}

void CorrectionShortcutControl::toggleCapture()
{
    if (!m_captureID) {
        startCapture();
        return;
    }
    stopCapture();
    setMessage(std::nullopt);
}

void CorrectionShortcutControl::startCapture()
{
    CorrectionShortcutCapture &lock = *m_environment.shortcutCapture;
    if (lock.owner) {
        setMessage(UserFacingErrorCatalog::shortcutCapture(CaptureFailure::otherRecordingActive));
        return;
    }
    const QUuid id = QUuid::createUuid();
    m_captureID = id;
    lock.owner = id;
    m_message = QStringLiteral("Press a modifier, function, navigation, or control key on its own.");
    QPointer<CorrectionShortcutControl> self(this);
    m_monitor = m_environment.events->add(
        ApplicationEventMonitor::Mask::keyDown | ApplicationEventMonitor::Mask::flagsChanged,
        [self, id](const ApplicationEvent &event) { return self && self->handle(event, id); });
    m_timeout = CancelToken();
    runTimeout(self, id, m_environment.sleeper, m_timeout);
    refresh();
}

QCoro::Task<void> CorrectionShortcutControl::runTimeout(QPointer<CorrectionShortcutControl> self, QUuid id,
                                                        Sleeper *sleeper, CancelToken token)
{
    const bool ranOut = co_await sleeper->sleepUnlessCancelled(captureTimeoutSeconds, token);
    if (!ranOut || !self || self->m_captureID != id)
        co_return;
    self->m_message = UserFacingErrorCatalog::shortcutCapture(CaptureFailure::timedOut);
    self->stopCapture();
}

bool CorrectionShortcutControl::handle(const ApplicationEvent &event, const QUuid &id)
{
    if (m_captureID != id)
        return false;
    const auto candidate = CorrectionTriggerPreference::fromCaptureEvent(event.key);
    if (!candidate) {
        if (event.kind == ApplicationEvent::Kind::keyDown)
            setMessage(UserFacingErrorCatalog::shortcutCapture(CaptureFailure::typingKey));
        return true;
    }
    const UserDefaults &defaults = *m_environment.defaults;
    const std::optional<CorrectionTriggerPreference> other
        = m_action == CorrectionShortcutAction::alternate
              ? std::optional(Shortcuts::mainTrigger(defaults))
              : Shortcuts::alternate(defaults);
    if (other && Shortcuts::conflicts(*other, *candidate)) {
        setMessage(UserFacingErrorCatalog::shortcutCapture(CaptureFailure::keyInUse));
        return true;
    }
    const auto &trigger = m_action == CorrectionShortcutAction::primary
        ? Preferences::correctionTriggerPreference
        : Preferences::alternateCorrectionTriggerPreference;
    m_message = QStringLiteral("Shortcut set to ") + candidate->title + QStringLiteral(".");
    stopCapture();
    trigger.write(*m_environment.defaults, candidate->storageValue());
    return true;
}

void CorrectionShortcutControl::stopCapture()
{
    if (m_monitor) {
        m_environment.events->remove(*m_monitor);
        m_monitor.reset();
    }
    if (m_captureID) {
        m_environment.shortcutCapture->finish(*m_captureID, *m_environment.uptime);
        m_timeout.cancel();
    }
    m_captureID.reset();
    // Not during destruction: the widgets below go with the control.
    if (!m_destroying)
        refresh();
}

void CorrectionShortcutControl::removeShortcut()
{
    stopCapture();
    Preferences::alternateCorrectionTriggerPreference.write(*m_environment.defaults, QString());
    setMessage(std::nullopt);
}

} // namespace qorvel
