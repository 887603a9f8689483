#include "correction/toast/CorrectionToastView.h"

#include "correction/toast/CorrectionToastStatus.h"
#include "correction/toast/CorrectionToastStatusKind.h"
#include "correction/toast/CorrectionToastStyle.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>

namespace qorvel {

namespace {
constexpr int scrollBarWidth = 8;
constexpr int scrollBarInset = 6;
} // namespace

CorrectionToastView::RunStyle CorrectionToastView::runStyle(bool isChanged, bool differentiateWithoutColor)
{
    if (isChanged)
        return {CorrectionToastStyle::changedText(), CorrectionToastStyle::changedBackground(), QFont::DemiBold,
                differentiateWithoutColor};
    return {CorrectionToastStyle::white(0.92), std::nullopt, QFont::Normal, false};
}

void CorrectionToastView::attributedText(QTextDocument &document, const QList<CorrectionPreviewSegment> &segments,
                                         bool differentiateWithoutColor)
{
    document.clear();
    document.setDefaultFont(CorrectionToastStyle::font(CorrectionToastStyle::previewPoints, QFont::Medium));
    QTextCursor cursor(&document);
    QTextBlockFormat block;
    block.setLineHeight(CorrectionToastStyle::previewLineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(block);
    for (const CorrectionPreviewSegment &segment : segments) {
        const RunStyle style = runStyle(segment.isChanged, differentiateWithoutColor);
        QTextCharFormat format;
        format.setFont(CorrectionToastStyle::font(CorrectionToastStyle::previewPoints, style.weight));
        format.setForeground(style.foreground);
        if (style.background)
            format.setBackground(*style.background);
        format.setFontUnderline(style.underline);
        cursor.insertText(segment.text, format); // line breaks become new blocks with the same format
    }
}

CorrectionToastView::CorrectionToastView(const QList<CorrectionPreviewSegment> &segments,
                                         std::optional<CorrectionWritingMode> writingMode,
                                         std::optional<QString> routingNotice, double width, double height,
                                         double topPadding, bool attachesToNotch, bool differentiateWithoutColor,
                                         QWidget *parent)
    : QWidget(parent), m_shape{20, 24, attachesToNotch}
{
    setObjectName(QStringLiteral("correctionPreviewToast"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_Hover);
    setFixedSize(int(std::ceil(width)), int(std::ceil(height)));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, int(std::round(topPadding)), 0, 14);
    layout->setSpacing(10);

    m_status = new CorrectionToastStatus(CorrectionToastStatusKind::success(std::move(routingNotice), writingMode),
                                         true, this);
    layout->addWidget(m_status);

    m_text = new QTextEdit(this);
    m_text->setObjectName(QStringLiteral("previewText"));
    m_text->setReadOnly(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_text->setLineWrapMode(QTextEdit::WidgetWidth);
    // As low as the toast's own measure of the text, which scrolls: the status line above keeps the
    // room its notice needs.
    m_text->setMinimumHeight(24);
    m_text->viewport()->setAutoFillBackground(false);
    m_text->setAttribute(Qt::WA_TranslucentBackground);
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, CorrectionToastStyle::white(0.92));
    palette.setColor(QPalette::Highlight, CorrectionToastStyle::white(0.3));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    m_text->setPalette(palette);
    m_text->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: %1px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 90); border-radius: 3px; min-height: 24px;"
        " margin: 0 1px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
                                                    .arg(scrollBarWidth));
    m_text->document()->setDocumentMargin(0);
    attributedText(*m_text->document(), segments, differentiateWithoutColor);

    // Horizontal padding of the text, 4 more on the trailing side; the scroll bar keeps clear of the
    // rounded corner.
    const int padding = attachesToNotch ? 24 : 18;
    auto *textRow = new QHBoxLayout;
    textRow->setContentsMargins(padding, 0, scrollBarInset, 0);
    textRow->addWidget(m_text);
    layout->addLayout(textRow, 1);
    QTextFrameFormat frame = m_text->document()->rootFrame()->frameFormat();
    frame.setRightMargin(padding + 4 - scrollBarInset);
    m_text->document()->rootFrame()->setFrameFormat(frame);
    // Filling the document moved the view's cursor to the end; the preview opens at its start.
    m_text->moveCursor(QTextCursor::Start);
}

void CorrectionToastView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(m_shape.path(QRectF(rect())), CorrectionToastStyle::background());
}

void CorrectionToastView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (m_onHover)
        m_onHover(true);
}

void CorrectionToastView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (m_onHover)
        m_onHover(false);
}

} // namespace qorvel
