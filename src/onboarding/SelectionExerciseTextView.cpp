#include "onboarding/SelectionExerciseTextView.h"

#include <QPointer>
#include <QTextCursor>
#include <QTimer>

namespace qorvel {

SelectionExerciseTextView::SelectionExerciseTextView(std::function<void(TextRange)> onSelectionChange,
                                                     QWidget *parent)
    : QPlainTextEdit(parent), m_onSelectionChange(std::move(onSelectionChange))
{
    setObjectName(QStringLiteral("selectionExerciseTextView"));
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setAccessibleName(QStringLiteral("Selection correction exercise"));
    setAccessibleDescription(
        QStringLiteral("Select leving evrything els untuched, then press your configured correction trigger."));
    QFont font;
    font.setPixelSize(16);
    font.setWeight(QFont::DemiBold);
    setFont(font);
    document()->setDocumentMargin(14);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: rgba(255,255,255,235);"
                                 " selection-background-color: rgba(10,132,255,184); selection-color: white; }"));
    connect(this, &QPlainTextEdit::selectionChanged, this, &SelectionExerciseTextView::selectionDidChange);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &SelectionExerciseTextView::selectionDidChange);
}

void SelectionExerciseTextView::update(const QString &text, TextRange range)
{
    m_applying = true;
    if (toPlainText() != text)
        setPlainText(text);
    m_bound = range;
    const TextRange target = OnboardingSelectionExercise::clamped(range, text.size());
    if (selection() != target) {
        QTextCursor cursor(document());
        cursor.setPosition(int(target.location));
        cursor.setPosition(int(target.location + target.length), QTextCursor::KeepAnchor);
        setTextCursor(cursor);
    }
    m_applying = false;
}

SelectionExerciseTextView::TextRange SelectionExerciseTextView::selection() const
{
    const QTextCursor cursor = textCursor();
    return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

void SelectionExerciseTextView::selectionDidChange()
{
    if (m_applying)
        return;
    const TextRange range = selection();
    if (range == m_bound)
        return;
    QPointer<SelectionExerciseTextView> self(this);
    QTimer::singleShot(0, this, [self, range] {
        if (self && self->m_onSelectionChange)
            self->m_onSelectionChange(range);
    });
}

} // namespace qorvel
