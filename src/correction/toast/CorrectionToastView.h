#pragma once

#include "model/CorrectionWritingMode.h"
#include "correction/preview/CorrectionPreviewSegment.h"
#include "correction/toast/NotchToastShape.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QTextDocument;
class QTextEdit;

namespace qorvel {

class CorrectionToastStatus;

// The preview toast: "Corrected" above the corrected text, whose changed words stand out. The text
// scrolls and can be selected; the toast reports the pointer entering and leaving it.
class CorrectionToastView : public QWidget {
    Q_OBJECT
public:
    CorrectionToastView(const QList<CorrectionPreviewSegment> &segments, std::optional<CorrectionWritingMode> writingMode,
                        std::optional<QString> routingNotice, double width, double height, double topPadding,
                        bool attachesToNotch, bool differentiateWithoutColor, QWidget *parent = nullptr);

    // How one run of the preview is drawn.
    struct RunStyle {
        QColor foreground;
        std::optional<QColor> background;
        QFont::Weight weight = QFont::Normal;
        bool underline = false;
    };
    static RunStyle runStyle(bool isChanged, bool differentiateWithoutColor);
    // Fills `document` with the runs in their styles.
    static void attributedText(QTextDocument &document, const QList<CorrectionPreviewSegment> &segments,
                               bool differentiateWithoutColor);

    // Called with true when the pointer enters the toast and false when it leaves.
    void setHoverHandler(std::function<void(bool)> handler) { m_onHover = std::move(handler); }

    CorrectionToastStatus *statusLine() const { return m_status; }
    QTextEdit *textView() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    NotchToastShape m_shape;
    CorrectionToastStatus *m_status;
    QTextEdit *m_text;
    std::function<void(bool)> m_onHover;
};

} // namespace qorvel
