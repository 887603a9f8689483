#pragma once

#include "onboarding/OnboardingRules.h"

#include <QPlainTextEdit>

#include <functional>

namespace qorvel {

// The selection exercise's sample: read-only but selectable. The text comes only from its owner; the
// selection goes both ways, in UTF-16 code units, and the user's selection reaches the owner on the
// next turn of the event loop.
class SelectionExerciseTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    using TextRange = OnboardingSelectionExercise::TextRange;

    // `onSelectionChange` receives the user's selections.
    explicit SelectionExerciseTextView(std::function<void(TextRange)> onSelectionChange, QWidget *parent = nullptr);

    // Replaces the text only when it differs (so an unchanged text keeps the user's selection), then
    // selects `range`, clamped into the text.
    void update(const QString &text, TextRange range);
    TextRange selection() const;

private:
    void selectionDidChange();

    std::function<void(TextRange)> m_onSelectionChange;
    TextRange m_bound;
    bool m_applying = false;
};

} // namespace qorvel
