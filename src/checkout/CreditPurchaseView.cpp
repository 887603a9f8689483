#include "checkout/CreditPurchaseView.h"

#include "accounts/QorvelAuthService.h"
#include "checkout/CreditPurchasePresentation.h"
#include "checkout/CreditPurchaseViewRules.h"
#include "checkout/QorvelPaymentService.h"
#include "cloud/QorvelCloudService.h"
#include "core/Preferences.h"
#include "ui/QorvelKeyboardFocusRing.h"
#include "ui/QorvelPalette.h"
#include "ui/QorvelSymbol.h"
#include "ui/QorvelTypeScale.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace qorvel {

namespace {

using namespace CreditPurchaseViewRules;

QColor toneColor(Tone tone)
{
    switch (tone) {
    case Tone::blue: return QorvelPalette::blue();
    case Tone::green: return QorvelPalette::green();
    case Tone::orange: return QorvelPalette::orange();
    }
    return QorvelPalette::blue();
}

// The status row's symbols, drawn with text glyphs in the row's colour; a warning sign for any other.
QString glyph(const QString &symbol)
{
    const QString glyph = QorvelSymbols::symbolGlyph(symbol);
    return glyph.isEmpty() ? QStringLiteral("\u26A0") : glyph;
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// A pack card as a button: title, price and credits, the selected one filled and outlined in blue.
class PackCardButton final : public QAbstractButton {
public:
    PackCardButton(QorvelCreditPack pack, QWidget *parent) : QAbstractButton(parent), m_pack(pack)
    {
        setObjectName(QStringLiteral("packButton_") + CreditPacks::id(pack));
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setMinimumHeight(78);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        new QorvelKeyboardFocusRing(this, 10);
    }
    void setCurrency(QorvelPaymentCurrency currency)
    {
        m_currency = currency;
        setAccessibleName(packAccessibilityLabel(m_pack, currency));
        update();
    }
    void setSelected(bool selected)
    {
        setChecked(selected);
        setAccessibleDescription(packAccessibilityValue(selected));
    }
    QSize sizeHint() const override { return {120, 78}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool selected = isChecked();
        const QColor text = QorvelPalette::primaryText(palette());
        const qreal stroke = selected ? 2 : 1;
        const QRectF card = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
        painter.setPen(QPen(selected ? QorvelPalette::blue() : withAlpha(QorvelPalette::secondaryText(palette()), 0.16), stroke));
        painter.setBrush(selected ? withAlpha(QorvelPalette::blue(), 0.12) : withAlpha(text, 0.035));
        painter.drawRoundedRect(card, 9, 9);
        if (!isEnabled())
            painter.setOpacity(0.5);

        const QRectF content = QRectF(rect()).adjusted(9, 9, -9, -9);
        qreal y = content.top();
        painter.setPen(text);
        QFont title = QorvelTypeScale::font(QorvelTypeScale::caption + 1, QFont::DemiBold);
        painter.setFont(title);
        const QFontMetricsF titleMetrics(title);
        painter.drawText(QPointF(content.left(), y + titleMetrics.ascent()),
                         titleMetrics.elidedText(CreditPacks::title(m_pack), Qt::ElideRight, content.width()));
        y += titleMetrics.height() + 5;

        QFont price = QorvelTypeScale::font(QorvelTypeScale::popoverTitle + 2, QFont::Bold);
        painter.setFont(price);
        const QFontMetricsF priceMetrics(price);
        painter.drawText(QPointF(content.left(), y + priceMetrics.ascent()),
                         PaymentCurrencies::priceLabel(m_currency, CreditPacks::price(m_pack)));
        y += priceMetrics.height() + 5;

        // The credit line keeps its height and shrinks its text, down to 0.8, to fit the card's width.
        const QString base = baseCreditsText(m_pack);
        const auto badge = bonusBadgeText(m_pack);
        QFont credits = QorvelTypeScale::font(QorvelTypeScale::caption, QFont::DemiBold);
        QFont badgeFont = QorvelTypeScale::font(8, QFont::Bold);
        const auto lineWidth = [&](const QFont &text, const QFont &mark) {
            qreal width = QFontMetricsF(text).horizontalAdvance(base);
            if (badge)
                width += 4 + QFontMetricsF(mark).horizontalAdvance(*badge) + 8;
            return width;
        };
        const qreal natural = lineWidth(credits, badgeFont);
        if (natural > content.width()) {
            const qreal scale = qMax(0.8, content.width() / natural);
            credits.setPixelSize(qMax(1, qRound(QorvelTypeScale::caption * scale)));
            badgeFont.setPixelSize(qMax(1, qRound(8 * scale)));
        }
        painter.setFont(credits);
        const QFontMetricsF creditMetrics(credits);
        painter.drawText(QPointF(content.left(), y + creditMetrics.ascent()), base);
        if (badge) {
            const QFontMetricsF badgeMetrics(badgeFont);
            const qreal x = content.left() + creditMetrics.horizontalAdvance(base) + 4;
            const QRectF capsule(x, y + (creditMetrics.height() - badgeMetrics.height() - 4) / 2,
                                 badgeMetrics.horizontalAdvance(*badge) + 8, badgeMetrics.height() + 4);
            painter.setPen(Qt::NoPen);
            painter.setBrush(withAlpha(QorvelPalette::green(), 0.14));
            painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
            painter.setPen(QorvelPalette::green());
            painter.setFont(badgeFont);
            painter.drawText(capsule, Qt::AlignCenter, *badge);
        }
    }

private:
    QorvelCreditPack m_pack;
    QorvelPaymentCurrency m_currency = QorvelPaymentCurrency::usd;
};

// "$" or "€" on a small rounded rectangle: white on green when chosen.
class CurrencyButton final : public QAbstractButton {
public:
    CurrencyButton(QorvelPaymentCurrency currency, QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("currencyButton_") + PaymentCurrencies::id(currency));
        setText(PaymentCurrencies::symbol(currency));
        setAccessibleName(currencyAccessibilityLabel(currency));
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setFixedSize(30, 24);
        new QorvelKeyboardFocusRing(this, 7);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled())
            painter.setOpacity(0.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(isChecked() ? QorvelPalette::green() : withAlpha(QorvelPalette::green(), 0.14));
        painter.drawRoundedRect(QRectF(rect()), 7, 7);
        painter.setPen(isChecked() ? QColor(Qt::white) : QorvelPalette::green());
        painter.setFont(QorvelTypeScale::font(QorvelTypeScale::body, QFont::Bold));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// The symbol and the text of a purchase state, painted: assistive technologies see one element,
// "Payment status", whose value is the text.
class PaymentStatusRow final : public QWidget {
public:
    explicit PaymentStatusRow(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("paymentStatusRow"));
        setAccessibleName(QStringLiteral("Payment status"));
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    void setRow(const QString &glyph, const QColor &color, const QString &text)
    {
        m_glyph = glyph;
        m_color = color;
        m_text = text;
        setAccessibleDescription(text);
        updateGeometry();
        update();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const QFontMetrics metrics(textFont());
        const QRect bounds = metrics.boundingRect(QRect(0, 0, qMax(1, width - textLeft()), 10000),
                                                  Qt::TextWordWrap, m_text);
        return qMax(bounds.height(), QFontMetrics(glyphFont()).height());
    }
    QSize sizeHint() const override { return {300, heightForWidth(300)}; }
    QSize minimumSizeHint() const override { return {textLeft() + 40, heightForWidth(qMax(width(), 300))}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(glyphFont());
        painter.setPen(m_color);
        const int glyphHeight = QFontMetrics(glyphFont()).height();
        painter.drawText(QRect(0, (height() - glyphHeight) / 2, textLeft() - 8, glyphHeight), Qt::AlignCenter, m_glyph);
        painter.setFont(textFont());
        painter.setPen(QorvelPalette::primaryText(palette()));
        painter.drawText(QRect(textLeft(), 0, width() - textLeft(), height()), Qt::AlignVCenter | Qt::TextWordWrap,
                         m_text);
    }

private:
    static QFont glyphFont() { return QorvelTypeScale::font(QorvelTypeScale::detail, QFont::Bold); }
    static QFont textFont() { return QorvelTypeScale::font(QorvelTypeScale::caption + 1); }
    // The symbol's column, then 8 points.
    static int textLeft() { return 16 + 8; }

    QString m_glyph;
    QColor m_color;
    QString m_text;
};

QLabel *plainLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

} // namespace

CreditPurchaseView::CreditPurchaseView(QorvelPaymentService &paymentService, QorvelCloudService &cloudService,
                                       QorvelAuthService &authService, std::function<void()> close,
                                       CreditPurchasePresentation &presentation, UserDefaults &defaults,
                                       std::optional<QString> region, QWidget *parent)
    : QFrame(parent), m_paymentService(paymentService), m_cloudService(cloudService), m_authService(authService),
      m_close(std::move(close)), m_presentation(presentation), m_defaults(defaults), m_region(std::move(region))
{
    setObjectName(QStringLiteral("creditPurchaseView"));
    setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(14);

    // Header.
    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(plainLabel(QStringLiteral("Add credits"), QorvelTypeScale::font(QorvelTypeScale::body, QFont::DemiBold), this));
    auto *subtitle = plainLabel(QStringLiteral("Choose a one-time credit pack."), QorvelTypeScale::font(QorvelTypeScale::caption + 1), this);
    QPalette secondary = subtitle->palette();
    secondary.setColor(QPalette::WindowText, QorvelPalette::secondaryText(palette()));
    subtitle->setPalette(secondary);
    titles->addWidget(subtitle);
    header->addLayout(titles);
    header->addStretch();
    auto *closeButton = new QToolButton(this);
    closeButton->setObjectName(QStringLiteral("hideCreditPacksButton"));
    closeButton->setText(QStringLiteral("✕"));
    closeButton->setAutoRaise(true);
    closeButton->setAccessibleName(QStringLiteral("Hide credit packs"));
    connect(closeButton, &QToolButton::clicked, this, [this] {
        if (m_close)
            m_close();
    });
    header->addWidget(closeButton, 0, Qt::AlignVCenter);
    layout->addLayout(header);

    // Packs.
    auto *packs = new QHBoxLayout;
    packs->setSpacing(8);
    for (QorvelCreditPack pack : CreditPacks::all()) {
        auto *button = new PackCardButton(pack, this);
        connect(button, &QAbstractButton::clicked, this, [this, pack] {
            m_presentation.setSelectedPack(pack);
            refresh();
        });
        m_packButtons << button;
        packs->addWidget(button);
    }
    layout->addLayout(packs);

    // Status row: one accessible element whose value is its text.
    m_statusRow = new PaymentStatusRow(this);
    layout->addWidget(m_statusRow);

    // Actions.
    auto *actions = new QHBoxLayout;
    m_refreshButton = new QPushButton(QStringLiteral("Refresh payment"), this);
    m_refreshButton->setObjectName(QStringLiteral("refreshPaymentButton"));
    connect(m_refreshButton, &QPushButton::clicked, this, [this] {
        m_paymentService.refreshPayment(m_authService, m_cloudService);
    });
    actions->addWidget(m_refreshButton);
    actions->addStretch();
    m_currencyRow = new QWidget(this);
    m_currencyRow->setObjectName(QStringLiteral("currencyChoice"));
    auto *currencies = new QHBoxLayout(m_currencyRow);
    currencies->setContentsMargins(0, 0, 0, 0);
    currencies->setSpacing(4);
    for (QorvelPaymentCurrency currency : PaymentCurrencies::all()) {
        auto *button = new CurrencyButton(currency, m_currencyRow);
        connect(button, &QAbstractButton::clicked, this,
                [this, currency] {
                    Preferences::paymentCurrency.write(m_defaults, PaymentCurrencies::id(currency));
                    refresh(); // a press on the chosen one must not leave it looking unchosen
                });
        m_currencyButtons << button;
        currencies->addWidget(button);
    }
    actions->addWidget(m_currencyRow);
    m_checkoutButton = new QPushButton(this);
    m_checkoutButton->setObjectName(QStringLiteral("checkoutButton"));
    m_checkoutButton->setDefault(true);
    connect(m_checkoutButton, &QPushButton::clicked, this, [this] {
        m_paymentService.purchase(m_presentation.selectedPack(), currency(), m_authService, m_cloudService);
    });
    actions->addWidget(m_checkoutButton);
    layout->addLayout(actions);

    auto *legal = plainLabel(legalNote, QorvelTypeScale::font(QorvelTypeScale::caption), this);
    legal->setObjectName(QStringLiteral("legalNote"));
    legal->setAlignment(Qt::AlignHCenter);
    legal->setWordWrap(true);
    QPalette legalPalette = legal->palette();
    legalPalette.setColor(QPalette::WindowText, QorvelPalette::secondaryText(palette()));
    legal->setPalette(legalPalette);
    layout->addWidget(legal);

    setStyleSheet(QStringLiteral("#creditPurchaseView { border-radius: 12px; border: 1px solid rgba(128,128,128,41);"
                                 " background: rgba(128,128,128,9); }"));

    connect(&m_paymentService, &QorvelPaymentService::stateChanged, this, &CreditPurchaseView::refresh);
    connect(&m_authService, &QorvelAuthService::sessionChanged, this, &CreditPurchaseView::sessionChanged);
    connect(&m_presentation, &CreditPurchasePresentation::selectedPackChanged, this, &CreditPurchaseView::refresh);
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == Preferences::paymentCurrency.key)
            refresh();
    });
    refresh();
}

std::optional<QString> CreditPurchaseView::localeRegion()
{
    const QLocale locale = QLocale::system();
    if (locale.territory() == QLocale::AnyTerritory)
        return std::nullopt;
    return QLocale::territoryToCode(locale.territory());
}

QorvelPaymentCurrency CreditPurchaseView::currency() const
{
    return CreditPurchaseViewRules::currency(Preferences::paymentCurrency.stored(m_defaults), m_region);
}

void CreditPurchaseView::refresh()
{
    const QorvelPurchaseState &state = m_paymentService.state();
    const QorvelPaymentCurrency chosen = currency();
    const bool selectable = isSelectionEnabled(state);
    for (int index = 0; index < m_packButtons.size(); ++index) {
        auto *button = static_cast<PackCardButton *>(m_packButtons[index]);
        const QorvelCreditPack pack = CreditPacks::all().at(index);
        button->setCurrency(chosen);
        button->setSelected(pack == m_presentation.selectedPack());
        button->setEnabled(selectable);
    }
    for (int index = 0; index < m_currencyButtons.size(); ++index)
        m_currencyButtons[index]->setChecked(PaymentCurrencies::all().at(index) == chosen);
    m_currencyRow->setEnabled(selectable);

    const auto row = statusRow(state, m_paymentService.isStatusUnchecked());
    m_statusRow->setVisible(row.has_value());
    if (row) {
        static_cast<PaymentStatusRow *>(m_statusRow)->setRow(glyph(row->symbol), toneColor(row->tone), row->text);
    }
    m_refreshButton->setVisible(showsRefreshPayment(state));
    m_checkoutButton->setText(checkoutTitle(state));
    m_checkoutButton->setEnabled(isCheckoutEnabled(state, m_authService.isSignedIn()));
}

void CreditPurchaseView::sessionChanged()
{
    refresh();
    std::optional<QString> userID;
    if (m_authService.session())
        userID = m_authService.session()->userId;
    if (!m_onScreen || userID == m_watchedUserID)
        return;
    m_watchedUserID = userID;
    // The previous user's state goes before anything else runs.
    m_paymentService.reset();
    m_paymentService.prepare(m_authService, m_cloudService);
}

void CreditPurchaseView::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    if (m_onScreen)
        return;
    m_onScreen = true;
    m_watchedUserID.reset();
    if (m_authService.session())
        m_watchedUserID = m_authService.session()->userId;
    refresh();
    // The services outlive the card; the task runs to its end even if the card goes meanwhile.
    [](QorvelPaymentService &payment, QorvelAuthService &auth, QorvelCloudService &cloud) -> QCoro::Task<void> {
        co_await payment.prepare(auth, cloud);
        co_await cloud.refreshAccount();
    }(m_paymentService, m_authService, m_cloudService);
}

void CreditPurchaseView::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    m_onScreen = false;
}

} // namespace qorvel
