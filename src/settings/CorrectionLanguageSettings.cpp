#include "settings/CorrectionLanguageSettings.h"

#include "core/Preferences.h"
#include "model/CorrectionLanguage.h"
#include "settings/SettingsPresentation.h"
#include "ui/QorvelWidgets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace qorvel {

using namespace QorvelWidgets;

CorrectionLanguageSettings::CorrectionLanguageSettings(UserDefaults &defaults, QWidget *parent)
    : QWidget(parent), m_defaults(defaults)
{
    setObjectName(QStringLiteral("correctionLanguageSettings"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto *row = new QHBoxLayout;
    row->addWidget(label(this, QStringLiteral("correctionLanguageLabel"), TextStyle::body,
                         QStringLiteral("Correction language")));
    row->addStretch();
    m_current = label(this, QStringLiteral("correctionLanguageValue"), TextStyle::body);
    m_current->setWordWrap(false);
    row->addWidget(m_current);
    layout->addLayout(row);
    auto *caption = label(this, QStringLiteral("correctionLanguageCaption"), TextStyle::caption,
                          QStringLiteral("Qorvel detects and corrects every language automatically."));
    setSecondary(caption);
    layout->addWidget(caption);

    auto *disclosureRow = new QHBoxLayout;
    m_disclosure = new QPushButton(this);
    m_disclosure->setObjectName(QStringLiteral("forceLanguageDisclosure"));
    m_disclosure->setFlat(true);
    m_disclosure->setAccessibleName(QStringLiteral("Force a language (optional)"));
    disclosureRow->addWidget(m_disclosure);
    m_forceLabel = label(this, QStringLiteral("forceLanguageLabel"), TextStyle::body,
                         QStringLiteral("Force a language (optional)"));
    // The label toggles the group as its triangle does.
    onClick(m_forceLabel, [this] { setForceExpanded(!m_isForceExpanded); });
    disclosureRow->addWidget(m_forceLabel, 1);
    layout->addLayout(disclosureRow);

    m_forceContent = new QWidget(this);
    m_forceContent->setObjectName(QStringLiteral("forceLanguageContent"));
    auto *content = new QVBoxLayout(m_forceContent);
    content->setContentsMargins(0, 6, 0, 0);
    content->setSpacing(6);
    auto *pickerRow = new QHBoxLayout;
    pickerRow->addWidget(label(m_forceContent, QStringLiteral("forcedLanguageLabel"), TextStyle::body,
                               QStringLiteral("Forced language")));
    QList<QPair<QString, QString>> languages{
        {QStringLiteral("None"), CorrectionLanguage(CorrectionLanguage::automatic).rawValue()}};
    for (const auto language : CorrectionLanguage::forcedCases())
        languages.append({language.title(), language.rawValue()});
    m_picker = preferencePicker(m_forceContent, QStringLiteral("forcedLanguagePicker"), languages, defaults,
                                Preferences::correctionLanguage);
    m_picker->setAccessibleName(QStringLiteral("Forced language"));
    pickerRow->addWidget(m_picker);
    pickerRow->addStretch();
    content->addLayout(pickerRow);
    auto *note = label(m_forceContent, QStringLiteral("forcedLanguageCaption"), TextStyle::caption,
                       QStringLiteral("Only for UK or US spelling, or for better accuracy in Hindi / Hinglish or "
                                      "Russian. Other languages are always corrected by smart detection."));
    setSecondary(note);
    content->addWidget(note);
    layout->addWidget(m_forceContent);

    connect(m_disclosure, &QPushButton::clicked, this, [this] { setForceExpanded(!m_isForceExpanded); });
    connect(&defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == Preferences::correctionLanguage.key)
            refresh();
    });
    setForceExpanded(false);
}

void CorrectionLanguageSettings::setForceExpanded(bool expanded)
{
    m_isForceExpanded = expanded;
    m_forceContent->setVisible(expanded);
    m_disclosure->setText(disclosureArrow(expanded));
    refresh();
}

void CorrectionLanguageSettings::refresh()
{
    const auto stored = Preferences::correctionLanguage.stored(m_defaults);
    const auto line = SettingsPresentation::languageLine(stored);
    m_current->setText(line.text);
    const std::optional<StatusTone> tone = line.isForced ? std::optional(StatusTone::orange) : std::nullopt;
    setTone(m_current, tone);
    setTone(m_forceLabel, tone);
    // A value the picker does not offer selects no entry; absent is automatic detection.
    selectRawValue(m_picker, stored.value_or(QStringLiteral("auto")));
}

} // namespace qorvel
