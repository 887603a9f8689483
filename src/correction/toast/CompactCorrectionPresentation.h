#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace qorvel {

// Where compact toasts appear while previews are off: at the top ("notch") or as a small pill at the
// bottom of the screen ("mini"). Stored under `preferenceKey()` by the settings window.
class CompactCorrectionPresentation {
public:
    enum Value : quint8 { notch, mini };

    constexpr CompactCorrectionPresentation(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }
    constexpr Value value() const { return m_value; }

    static QList<CompactCorrectionPresentation> allCases() { return {notch, mini}; }

    QString rawValue() const { return m_value == mini ? QStringLiteral("mini") : QStringLiteral("notch"); }
    QString id() const { return rawValue(); }
    QString title() const { return m_value == mini ? QStringLiteral("Subtle") : QStringLiteral("Notch"); }

    // The case with that raw value; none for anything else.
    static std::optional<CompactCorrectionPresentation> storedValue(const std::optional<QString> &stored);
    // Previews on always place compact toasts at the top; otherwise the stored choice, top by default.
    static CompactCorrectionPresentation effectiveValue(bool previewEnabled, const std::optional<QString> &storedRawValue);

private:
    Value m_value;
};

// The placement of one compact toast.
enum class CompactToastPlacement { notch, mini };

inline CompactCorrectionPresentation presentationOf(CompactToastPlacement placement)
{
    return placement == CompactToastPlacement::mini ? CompactCorrectionPresentation::mini
                                                    : CompactCorrectionPresentation::notch;
}

} // namespace qorvel
