#include "correction/toast/CorrectionToastGeometry.h"

#include "correction/toast/CorrectionToastStatus.h"
#include "correction/toast/CorrectionToastStyle.h"
#include "correction/toast/CorrectionToastView.h"

#include <QTextBoundaryFinder>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace qorvel {

namespace {
const ToastScreen &orFallback(const std::optional<ToastScreen> &screen)
{
    static const ToastScreen fallback = CorrectionToastGeometry::fallbackScreen();
    return screen ? *screen : fallback;
}

double clamped(double value, double low, double high)
{
    return std::min(std::max(value, low), high);
}

bool isWhitespace(QChar c)
{
    return c.isSpace();
}
} // namespace

ToastScreen CorrectionToastGeometry::fallbackScreen()
{
    ToastScreen screen;
    screen.frame = QRectF(0, 0, 1440, 900);
    screen.visibleFrame = screen.frame;
    return screen;
}

std::optional<ToastScreen> CorrectionToastGeometry::targetScreen(const QList<ToastScreen> &screens, QPointF pointer,
                                                                 const std::optional<ToastScreen> &mainScreen)
{
    for (const ToastScreen &screen : screens)
        if (screen.frame.contains(pointer))
            return screen;
    return mainScreen;
}

std::optional<QRectF> CorrectionToastGeometry::notchRect(const std::optional<ToastScreen> &screen)
{
    if (!screen || !(screen->safeAreaTopInset > 0))
        return std::nullopt;
    const QRectF &frame = screen->frame;
    double x = frame.center().x() - 92;
    double width = 184;
    if (screen->auxiliaryTopLeftArea && screen->auxiliaryTopRightArea
        && screen->auxiliaryTopRightArea->left() > screen->auxiliaryTopLeftArea->right()) {
        x = screen->auxiliaryTopLeftArea->right();
        width = screen->auxiliaryTopRightArea->left() - x;
    }
    return QRectF(x, frame.top(), width, screen->safeAreaTopInset);
}

double CorrectionToastGeometry::topPadding(const std::optional<ToastScreen> &screen)
{
    const auto notch = notchRect(screen);
    if (!notch)
        return 14;
    return clamped(notch->height() + 10, 48, 68);
}

CorrectionToastLayout CorrectionToastGeometry::compactToastLayout(const std::optional<ToastScreen> &screen,
                                                                  const CorrectionToastStatusKind &status,
                                                                  CompactToastPlacement placement)
{
    using Case = CorrectionToastStatusKind::Case;
    const bool hasNotice = status.kind() == Case::success && status.routingNotice().has_value();
    // A notice of more than one line adds its other lines.
    const auto noticeExtra = [&](double width) {
        return hasNotice ? CorrectionToastStatus::noticeExtraHeight(status.routingNotice(), width) : 0.0;
    };
    if (placement == CompactToastPlacement::mini) {
        switch (status.kind()) {
        case Case::processing: return {false, 260, 38, 0};
        case Case::success: return {false, 280, hasNotice ? 54.0 + noticeExtra(280) : 38.0, 0};
        case Case::error:
            return {false, clamped(orFallback(screen).visibleFrame.width() - 48, 240, 360), 80, 0};
        }
    }
    const double padding = topPadding(screen);
    const bool hasNotch = notchRect(screen).has_value();
    double width = 260;
    double height = padding + 42;
    if (status.kind() == Case::success) {
        width = 280;
        height = padding + (hasNotice ? 58 : 42);
    } else if (status.kind() == Case::error) {
        width = 390;
        height = padding + 84;
    }
    if (hasNotch)
        width = std::max(width, 360.0);
    return {hasNotch, width, height + noticeExtra(width), padding};
}

CorrectionToastLayout CorrectionToastGeometry::toastLayout(const std::optional<ToastScreen> &screen,
                                                           const QString &previewText,
                                                           const std::optional<QString> &routingNotice,
                                                           const QList<CorrectionPreviewSegment> &segments)
{
    const ToastScreen &target = orFallback(screen);
    const double padding = topPadding(screen);
    // Measured as the text view lays the runs out (changed words are bolder, lines 4 pt apart), so a
    // preview that fits is never wrapped or scrolled by surprise.
    QTextDocument document;
    document.setDocumentMargin(0);
    const QString measured = previewText.isEmpty() ? QStringLiteral(" ") : previewText;
    CorrectionToastView::attributedText(document,
                                        segments.isEmpty() ? QList<CorrectionPreviewSegment>{{measured, false}} : segments,
                                        false);

    const double maximumWidth = clamped(target.visibleFrame.width() - 96, 360, 820);
    const double desiredWidth = document.idealWidth() + 48 + 8;
    const double width = std::min(maximumWidth, std::max(std::ceil(desiredWidth), 360.0));

    const double textWidth = std::max(width - 48, 220.0);
    document.setTextWidth(textWidth);
    const double wrappedHeight = document.size().height();
    const double textHeight = clamped(std::ceil(wrappedHeight) + 6, 24, 220);

    const double noticeHeight = routingNotice ? 13 + CorrectionToastStatus::noticeExtraHeight(routingNotice, width) : 0;
    const double contentHeight = std::max(padding + 22 + noticeHeight + 10 + textHeight + 14, padding + 78);
    const double heightCap = clamped(target.visibleFrame.height() * 0.45, 180, 360);
    return {notchRect(screen).has_value(), width, std::min(contentHeight, heightCap), padding};
}

QRectF CorrectionToastGeometry::notchPlacement(QSizeF size, const std::optional<ToastScreen> &screen)
{
    const ToastScreen &target = orFallback(screen);
    if (const auto notch = notchRect(screen))
        return QRectF(QPointF(notch->center().x() - size.width() / 2, target.frame.top()), size);
    return QRectF(QPointF(target.frame.center().x() - size.width() / 2, target.visibleFrame.top()), size);
}

QRectF CorrectionToastGeometry::miniPlacement(QSizeF size, const std::optional<ToastScreen> &screen)
{
    const QRectF visible = orFallback(screen).visibleFrame;
    return QRectF(QPointF(visible.center().x() - size.width() / 2, visible.bottom() - 24 - size.height()), size);
}

QString CorrectionToastGeometry::previewText(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isWhitespace(text.at(start)))
        ++start;
    while (end > start && isWhitespace(text.at(end - 1)))
        --end;
    const QString trimmed = text.mid(start, end - start);

    // Counted in user-perceived characters, so an emoji or an accented letter is never split.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    int characters = 0;
    qsizetype cut = -1;
    while (finder.toNextBoundary() != -1) {
        ++characters;
        if (characters == previewCharacterLimit)
            cut = finder.position();
        else if (characters > previewCharacterLimit)
            return trimmed.left(cut) + QStringLiteral("...");
    }
    return trimmed;
}

} // namespace qorvel
