#include "onboarding/OnboardingComponents.h"

#include "ui/QorvelPalette.h"
#include "ui/QorvelSymbol.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace qorvel {

namespace OnboardingLook {

namespace {

QString rgba(const QColor &color)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

} // namespace

QColor white(double opacity)
{
    QColor color(Qt::white);
    color.setAlphaF(float(opacity));
    return color;
}

QColor green() { return QorvelPalette::green(); }
QColor orange() { return QorvelPalette::orange(); }
QColor blue() { return QorvelPalette::blue(); }

void setColor(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
}

QLabel *label(QWidget *parent, const QString &objectName, const QString &text, int pixelSize, QFont::Weight weight,
              double opacity)
{
    auto *result = new QLabel(parent);
    result->setObjectName(objectName);
    result->setTextFormat(Qt::PlainText);
    result->setText(text);
    result->setWordWrap(true);
    QFont font = result->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    result->setFont(font);
    setColor(result, white(opacity));
    return result;
}

QLabel *symbol(QWidget *parent, const QString &symbolName, int pixelSize, const QColor &color)
{
    QLabel *result = label(parent, QStringLiteral("symbol_") + symbolName, QorvelSymbols::symbolGlyph(symbolName), pixelSize,
                           QFont::DemiBold);
    result->setWordWrap(false);
    result->setAlignment(Qt::AlignCenter);
    setColor(result, color);
    // Decoration only.
    result->setAccessibleName(QString());
    result->setAttribute(Qt::WA_TransparentForMouseEvents);
    return result;
}

void styleDarkCapsule(QPushButton *button)
{
    button->setStyleSheet(QStringLiteral(
        "QPushButton { font-size: 12px; font-weight: 600; color: rgba(255,255,255,194);"
        " background: rgba(0,0,0,112); border: none; border-radius: 14px; padding: 7px 13px; }"
        "QPushButton:pressed { color: rgba(255,255,255,148); background: rgba(0,0,0,158); }"
        "QPushButton:disabled { color: rgba(255,255,255,90); }"));
}

void styleDarkNavigation(QPushButton *button)
{
    button->setMinimumHeight(42);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { font-size: 14px; font-weight: 600; color: rgba(255,255,255,230);"
        " background: rgba(0,0,0,122); border: 1px solid rgba(255,255,255,15); border-radius: 12px; }"
        "QPushButton:pressed { color: rgba(255,255,255,153); background: rgba(0,0,0,173); }"));
}

void stylePrimaryNavigation(QPushButton *button)
{
    button->setMinimumHeight(42);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { font-size: 14px; font-weight: 600; color: white; background: rgba(10,132,255,255);"
        " border: none; border-radius: 12px; }"
        "QPushButton:pressed { background: rgba(10,132,255,184); }"
        "QPushButton:disabled { background: rgba(10,132,255,71); }"));
}

void styleProminent(QPushButton *button)
{
    button->setMinimumHeight(30);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { font-size: 13px; font-weight: 600; color: white; background: rgba(10,132,255,255);"
        " border: none; border-radius: 7px; padding: 5px 14px; }"
        "QPushButton:pressed { background: rgba(10,132,255,184); }"
        "QPushButton:disabled { background: rgba(10,132,255,90); color: rgba(255,255,255,150); }"));
}

void styleStandard(QPushButton *button)
{
    button->setStyleSheet(QStringLiteral(
        "QPushButton { font-size: 13px; color: white; background: rgba(255,255,255,36);"
        " border: none; border-radius: 6px; padding: 4px 12px; }"
        "QPushButton:pressed { background: rgba(255,255,255,20); }"
        "QPushButton:disabled { color: rgba(255,255,255,100); }"));
}

QLabel *keyCapsule(QWidget *parent, const QString &objectName, const QString &text)
{
    QLabel *result = label(parent, objectName, text, 13, QFont::Bold);
    result->setWordWrap(false);
    result->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 7px; padding: 6px 10px; }")
                              .arg(rgba(QColor(0, 0, 0, 158))));
    return result;
}

QVBoxLayout *pageLayout(QWidget *page, int spacing)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QWidget *centred(QWidget *child, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    layout->addWidget(child, 100);
    layout->addStretch();
    return row;
}

// Done with the palette rather than a style sheet: a style sheet would cut what the area holds off
// from the window's dark palette.
void showWindowThrough(QScrollArea *scroll)
{
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    // Set after setWidget(), which turns the held widget's fill on.
    if (QWidget *content = scroll->widget())
        content->setAutoFillBackground(false);
}

} // namespace OnboardingLook

OnboardingPanel::OnboardingPanel(double cornerRadius, QWidget *parent) : QWidget(parent), m_cornerRadius(cornerRadius)
{
}

void OnboardingPanel::setOutline(std::optional<QColor> color)
{
    m_outline = std::move(color);
    update();
}

void OnboardingPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(bounds, m_cornerRadius, m_cornerRadius);
    // The regular material over the dark ground reads as a lighter, slightly warm grey.
    painter.fillPath(path, QColor(255, 255, 255, 20));
    if (m_outline) {
        painter.setPen(QPen(*m_outline, 1));
        painter.drawPath(path);
    }
}

OnboardingPanelDivider::OnboardingPanelDivider(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void OnboardingPanelDivider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(QRect(18, 0, std::max(0, width() - 36), 1), OnboardingLook::white(0.075));
}

QString OnboardingFieldBackground::styleSheet()
{
    return QStringLiteral("QLineEdit { background: rgba(0,0,0,148); border: 1px solid rgba(255,255,255,18);"
                          " border-radius: 9px; padding: 0 11px; color: white; font-size: 13px; }");
}

OnboardingSamplePanel::OnboardingSamplePanel(bool compact, const QString &title, const QString &text, bool isResult,
                                             QWidget *parent)
    : OnboardingPanel(16, parent)
{
    setFixedHeight(compact ? 98 : 112);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(compact ? 8 : 10);
    m_title = OnboardingLook::label(this, QStringLiteral("samplePanelTitle"), {}, 10, QFont::Bold);
    QFont font = m_title->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    m_title->setFont(font);
    m_text = OnboardingLook::label(this, QStringLiteral("samplePanelText"), {}, compact ? 13 : 14, QFont::DemiBold);
    layout->addWidget(m_title);
    layout->addWidget(m_text);
    layout->addStretch();
    set(title, text, isResult);
}

void OnboardingSamplePanel::set(const QString &title, const QString &text, bool isResult)
{
    m_isResult = isResult;
    m_title->setText(title);
    m_text->setText(text);
    OnboardingLook::setColor(m_title, isResult ? OnboardingLook::green() : OnboardingLook::white(0.68));
    OnboardingLook::setColor(m_text, OnboardingLook::white(isResult ? 0.95 : 0.82));
    QColor outline = OnboardingLook::blue();
    outline.setAlphaF(0.65f);
    setOutline(isResult ? std::optional<QColor>(outline) : std::nullopt);
}

QString OnboardingSamplePanel::title() const { return m_title->text(); }
QString OnboardingSamplePanel::text() const { return m_text->text(); }

OnboardingProgressRing::OnboardingProgressRing(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("onboardingProgress"));
    setFixedSize(44, 44);
    setAccessibleName(QStringLiteral("Onboarding progress"));
}

void OnboardingProgressRing::set(double fraction, int percentage, const QString &value, bool animated)
{
    const bool moves = fraction != m_fraction;
    m_fraction = fraction;
    m_percentage = percentage;
    setAccessibleDescription(value);
    if (animated && moves) {
        auto *sweep = new QVariantAnimation(this);
        sweep->setStartValue(m_drawnFraction);
        sweep->setEndValue(fraction);
        sweep->setDuration(220);
        sweep->setEasingCurve(QEasingCurve::InOutQuad);
        connect(sweep, &QVariantAnimation::valueChanged, this, [this](const QVariant &drawn) {
            m_drawnFraction = drawn.toDouble();
            update();
        });
        sweep->start(QAbstractAnimation::DeleteWhenStopped);
        return;
    }
    m_drawnFraction = fraction;
    update();
}

void OnboardingProgressRing::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
    painter.setPen(QPen(OnboardingLook::white(0.1), 5));
    painter.drawEllipse(ring);
    if (m_drawnFraction > 0) {
        QPen pen(OnboardingLook::blue(), 5);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // From the top, clockwise.
        painter.drawArc(ring, 90 * 16, -int(m_drawnFraction * 360 * 16));
    }
    QFont font = painter.font();
    font.setPixelSize(11);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(OnboardingLook::white(0.88));
    painter.drawText(rect(), Qt::AlignCenter, QString::number(m_percentage) + QLatin1Char('%'));
}

} // namespace qorvel
