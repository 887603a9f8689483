#include "settings/CorrectionShortcutControls.h"

#include "core/Sleeper.h"
#include "core/UserDefaults.h"
#include "correction/trigger/CorrectionShortcutCapture.h"
#include "correction/trigger/CorrectionShortcutPreferences.h"
#include "model/CorrectionTriggerActivation.h"
#include "model/CorrectionWritingMode.h"
#include "model/KeyboardPreferenceKeys.h"
#include "model/UserFacingErrorCatalog.h"
#include "settings/SettingsWidgets.h"
#include "ui/QorvelKeyboardFocusRing.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace qorvel {

using namespace SettingsWidgets;
namespace Keys = KeyboardPreferenceKeys;

namespace {

using CaptureFailure = UserFacingErrorCatalog::ShortcutCaptureFailure;

const QString modeKey = CorrectionWritingMode::preferenceKey();

QString stored(const UserDefaults &defaults, QLatin1StringView key)
{
    return defaults.string(QString(key)).value_or(QString());
}

CorrectionWritingMode mainMode(const UserDefaults &defaults)
{
    return CorrectionWritingMode::storedValue(defaults.string(modeKey));
}

bool holdAndDoubleTap(const UserDefaults &defaults)
{
    return defaults.boolValue(QString(Keys::experimentalHoldAndDoubleTap)).value_or(false);
}

SegmentedPicker *modeSegments(QWidget *parent)
{
    QList<QPair<QString, QString>> entries;
    for (const auto mode : CorrectionWritingMode::allCases())
        entries.append({mode.title(), mode.rawValue()});
    return new SegmentedPicker(entries, parent);
}

} // namespace

// ---- Mode picker

CorrectionModePicker::CorrectionModePicker(UserDefaults &defaults, bool compact, bool centered, QWidget *parent)
    : QWidget(parent), m_defaults(defaults), m_compact(compact)
{
    setObjectName(QStringLiteral("correctionModePicker"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(centered ? 10 : 6);
    const Qt::Alignment alignment = centered ? Qt::AlignHCenter : Qt::AlignLeft;

    m_picker = modeSegments(this);
    m_picker->setObjectName(QStringLiteral("correctionModeSegments"));
    m_picker->setAccessibleName(QStringLiteral("Main shortcut mode"));
    for (auto *segment : m_picker->segments())
        qorvelKeyboardFocusRing(segment, 7);
    if (centered) {
        layout->addWidget(label(this, QStringLiteral("correctionModeHeading"), TextStyle::subheadline,
                                QStringLiteral("Main shortcut mode")),
                          0, alignment);
        m_picker->setMaximumWidth(340);
        layout->addWidget(m_picker, 0, alignment);
    } else {
        auto *row = new QHBoxLayout;
        row->addWidget(label(this, QStringLiteral("correctionModeLabel"), TextStyle::body,
                             QStringLiteral("Main shortcut mode")));
        row->addStretch();
        row->addWidget(m_picker);
        layout->addLayout(row);
    }
    m_caption = label(this, QStringLiteral("correctionModeCaption"), TextStyle::caption);
    setSecondary(m_caption);
    m_caption->setAlignment(alignment);
    layout->addWidget(m_caption);
    m_warning = label(this, QStringLiteral("correctionModeWarning"), TextStyle::caption,
                      QStringLiteral("Contextual may substantially rephrase your text and alter its meaning."));
    setSecondary(m_warning);
    m_warning->setAlignment(alignment);
    layout->addWidget(m_warning);

    connect(m_picker, &SegmentedPicker::chosen, this, [this](const QString &value) { m_defaults.setString(modeKey, value); });
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == modeKey)
            refresh();
    });
    refresh();
}

void CorrectionModePicker::refresh()
{
    const QString raw = m_defaults.string(modeKey).value_or(QStringLiteral("proofread"));
    m_picker->setValue(raw);
    const bool contextual = raw == QStringLiteral("contextual");
    m_caption->setText(contextual ? QStringLiteral("Fixes every error and improves phrasing using context.")
                                  : QStringLiteral("Fixes objective mistakes without rephrasing."));
    m_warning->setVisible(!m_compact && contextual);
}

// ---- Shortcut control

CorrectionShortcutControl::CorrectionShortcutControl(CorrectionShortcutAction action,
                                                     const SettingsEnvironment &environment, QWidget *parent)
    : QWidget(parent), m_action(action), m_environment(environment)
{
    const bool primary = action == CorrectionShortcutAction::primary;
    setObjectName(primary ? QStringLiteral("primaryShortcutControl") : QStringLiteral("alternateShortcutControl"));
    UserDefaults &defaults = *m_environment.defaults;
    m_holdAndDoubleTap = holdAndDoubleTap(defaults);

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
        const auto key = m_action == CorrectionShortcutAction::primary ? Keys::correctionTriggerActivation
                                                                       : Keys::alternateCorrectionTriggerActivation;
        m_environment.defaults->setString(QString(key), value);
    });
    connect(&defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == Keys::experimentalHoldAndDoubleTap) {
            // Either way the option changes what the key means: end a recording in progress.
            stopCapture();
            m_holdAndDoubleTap = holdAndDoubleTap(*m_environment.defaults);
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
        return CorrectionTriggerPreference::fromStorageValue(stored(defaults, Keys::alternateCorrectionTriggerPreference));
    return CorrectionTriggerPreference::storedValue(stored(defaults, Keys::correctionTriggerPreference),
                                                   stored(defaults, Keys::correctionTriggerKey));
}

void CorrectionShortcutControl::refresh()
{
    const UserDefaults &defaults = *m_environment.defaults;
    const bool primary = m_action == CorrectionShortcutAction::primary;
    const bool oneKey = holdAndDoubleTap(defaults);
    const CorrectionWritingMode mode = m_action.writingMode(mainMode(defaults));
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

    const auto activationKey = primary ? Keys::correctionTriggerActivation : Keys::alternateCorrectionTriggerActivation;
    m_activationPicker->setValue(defaults.string(QString(activationKey)).value_or(QStringLiteral("singlePress")));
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
              ? std::optional(CorrectionTriggerPreference::storedValue(stored(defaults, Keys::correctionTriggerPreference),
                                                                      stored(defaults, Keys::correctionTriggerKey)))
              : CorrectionTriggerPreference::fromStorageValue(stored(defaults, Keys::alternateCorrectionTriggerPreference));
    if (other && CorrectionShortcutPreferences::conflicts(*other, *candidate)) {
        setMessage(UserFacingErrorCatalog::shortcutCapture(CaptureFailure::keyInUse));
        return true;
    }
    const auto key = m_action == CorrectionShortcutAction::primary ? Keys::correctionTriggerPreference
                                                                   : Keys::alternateCorrectionTriggerPreference;
    m_message = QStringLiteral("Shortcut set to ") + candidate->title + QStringLiteral(".");
    stopCapture();
    m_environment.defaults->setString(QString(key), candidate->storageValue());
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
    m_environment.defaults->setString(QString(Keys::alternateCorrectionTriggerPreference), QString());
    setMessage(std::nullopt);
}

// ---- Second shortcut section

OptionalCorrectionShortcutSettings::OptionalCorrectionShortcutSettings(const SettingsEnvironment &environment,
                                                                       QWidget *parent)
    : QWidget(parent), m_defaults(*environment.defaults)
{
    setObjectName(QStringLiteral("optionalShortcutSettings"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("secondShortcutHeader"));
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(0, 0, 0, 0);
    m_disclosure = new QPushButton(m_header);
    m_disclosure->setObjectName(QStringLiteral("secondShortcutDisclosure"));
    m_disclosure->setFlat(true);
    m_disclosure->setAccessibleName(QStringLiteral("Second shortcut"));
    row->addWidget(m_disclosure);
    row->addWidget(label(m_header, QStringLiteral("secondShortcutLabel"), TextStyle::body,
                         QStringLiteral("Second shortcut")));
    row->addStretch();
    m_summary = label(m_header, QStringLiteral("secondShortcutSummary"), TextStyle::caption);
    m_summary->setWordWrap(false);
    setSecondary(m_summary);
    row->addWidget(m_summary);
    layout->addWidget(m_header);
    m_control = new CorrectionShortcutControl(CorrectionShortcutAction::alternate, environment, this);
    m_control->setContentsMargins(0, 8, 0, 0);
    layout->addWidget(m_control);

    // The whole label row toggles the section.
    onClick(m_header, [this] { setExpanded(!m_isExpanded); });
    connect(m_disclosure, &QPushButton::clicked, this, [this] { setExpanded(!m_isExpanded); });
    connect(&m_defaults, &UserDefaults::changed, this, [this] { refresh(); });
    setExpanded(false);
}

void OptionalCorrectionShortcutSettings::setExpanded(bool expanded)
{
    m_isExpanded = expanded;
    m_control->setVisible(expanded);
    m_disclosure->setText(disclosureArrow(expanded));
    refresh();
}

void OptionalCorrectionShortcutSettings::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    setExpanded(false);
}

void OptionalCorrectionShortcutSettings::refresh()
{
    const auto alternate = CorrectionTriggerPreference::fromStorageValue(
        stored(m_defaults, Keys::alternateCorrectionTriggerPreference));
    const CorrectionWritingMode mode = mainMode(m_defaults).opposite();
    m_summary->setText(alternate ? mode.title() + QStringLiteral(" \u00B7 ") + alternate->title
                                 : QStringLiteral("Optional"));
}

} // namespace qorvel
