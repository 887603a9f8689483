#include "settings/CorrectionHistoryView.h"

#include "ui/QorvelKeyboardFocusRing.h"
#include "ui/QorvelTypeScale.h"
#include "ui/QorvelWidgets.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

namespace qorvel {

using namespace QorvelWidgets;

namespace {

QWidget *placeholder(QWidget *parent, const QString &name, const QString &symbol, const QString &headline,
                     const QString &caption)
{
    auto *box = new QWidget(parent);
    box->setObjectName(name);
    auto *layout = new QVBoxLayout(box);
    layout->setSpacing(8);
    layout->addStretch();
    auto *icon = label(box, name + QStringLiteral("Symbol"), TextStyle::title, symbol);
    icon->setAlignment(Qt::AlignHCenter);
    setSecondary(icon);
    layout->addWidget(icon);
    auto *title = label(box, name + QStringLiteral("Title"), TextStyle::headline, headline);
    title->setAlignment(Qt::AlignHCenter);
    setSecondary(title);
    layout->addWidget(title);
    QString accessible = headline;
    if (!caption.isEmpty()) {
        auto *text = label(box, name + QStringLiteral("Caption"), TextStyle::caption, caption);
        text->setAlignment(Qt::AlignHCenter);
        setSecondary(text);
        layout->addWidget(text);
        accessible += QStringLiteral(". ") + caption;
    }
    layout->addStretch();
    box->setAccessibleName(accessible);
    return box;
}

// The beginning of a text that fills the five lines a row shows, and no more: the label lays out
// all it is given, and a whole long text would stall the window for what nobody can see.
QString previewText(const QString &text)
{
    constexpr qsizetype longest = 600;
    constexpr int lines = 5;
    qsizetype end = qMin(text.size(), longest);
    int breaks = 0;
    for (qsizetype i = 0; i < end; ++i)
        if (text.at(i) == u'\n' && ++breaks == lines) {
            end = i;
            break;
        }
    if (end == text.size())
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(end);
    if (!finder.isAtBoundary())
        finder.toPreviousBoundary();
    return text.left(qMax<qsizetype>(0, finder.position())) + QChar(0x2026);
}

// "Before" or "After" with at most five lines of selectable text.
void textBlock(QWidget *parent, QVBoxLayout *layout, const QString &name, const QString &title, const QString &text)
{
    auto *heading = label(parent, name + QStringLiteral("Title"), TextStyle::caption, title);
    heading->setFont(QorvelTypeScale::font(QorvelTypeScale::footnote, QFont::DemiBold));
    setSecondary(heading);
    layout->addWidget(heading);
    auto *body = label(parent, name, TextStyle::body, previewText(text));
    body->setFont(QorvelTypeScale::font(QorvelTypeScale::detail));
    body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    body->setMaximumHeight(body->fontMetrics().lineSpacing() * 5 + 2);
    body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(body);
}

QWidget *row(QWidget *parent, const QorvelCorrectionHistoryEntry &entry)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("historyRow"));
    frame->setAutoFillBackground(true);
    QPalette palette = frame->palette();
    QColor ground = palette.color(QPalette::WindowText);
    ground.setAlphaF(0.08f);
    palette.setColor(QPalette::Window, ground);
    frame->setPalette(palette);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    auto *meta = new QHBoxLayout;
    meta->setSpacing(8);
    if (entry.cloudModels && !entry.cloudModels->isEmpty()) {
        QStringList groups;
        for (const auto model : *entry.cloudModels)
            groups.append(QString(model.speedBoltCount(), QChar(0x26A1)));
        auto *marks = label(frame, QStringLiteral("historySpeedMarks"), TextStyle::caption, groups.join(QStringLiteral(" ")));
        marks->setAccessibleName(entry.cloudModelLabel().value_or(QString()));
        marks->setWordWrap(false);
        marks->setStyleSheet(QStringLiteral("color: #0A84FF;"));
        meta->addWidget(marks);
    }
    if (entry.writingMode) {
        auto *badge = label(frame, QStringLiteral("historyModeBadge"), TextStyle::caption, entry.writingMode->title());
        badge->setFont(QorvelTypeScale::font(QorvelTypeScale::footnote, QFont::DemiBold));
        badge->setContentsMargins(7, 3, 7, 3);
        badge->setWordWrap(false);
        setSecondary(badge);
        meta->addWidget(badge);
    }
    meta->addStretch();
    const QLocale locale;
    auto *date = label(frame, QStringLiteral("historyDate"), TextStyle::caption,
                       locale.toString(entry.date.toLocalTime(), QLocale::ShortFormat));
    date->setWordWrap(false);
    setSecondary(date);
    meta->addWidget(date);
    layout->addLayout(meta);
    textBlock(frame, layout, QStringLiteral("historyOriginalText"), QStringLiteral("Before"), entry.originalText);
    textBlock(frame, layout, QStringLiteral("historyCorrectedText"), QStringLiteral("After"), entry.correctedText);
    return frame;
}

} // namespace

CorrectionHistoryView::CorrectionHistoryView(Actions actions, QWidget *parent)
    : QWidget(parent), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("correctionHistoryView"));
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);

    auto *header = new QHBoxLayout;
    auto *title = label(this, QStringLiteral("historyTitle"), TextStyle::headline, QStringLiteral("History"));
    title->setFont(QorvelTypeScale::font(QorvelTypeScale::popoverTitle, QFont::DemiBold));
    header->addWidget(title);
    header->addStretch();
    m_clear = new QPushButton(QStringLiteral("Clear"), this);
    m_clear->setObjectName(QStringLiteral("historyClearButton"));
    header->addWidget(m_clear);
    layout->addLayout(header);

    m_switch = new QCheckBox(QStringLiteral("Save correction history"), this);
    m_switch->setObjectName(QStringLiteral("historyPreference"));
    qorvelKeyboardFocusRing(m_switch, 7);
    layout->addWidget(m_switch);

    auto *notice = label(this, QStringLiteral("privacyNotice"), TextStyle::caption,
                         QStringLiteral("Up to 100 corrections are encrypted and stored only on this computer. Turning "
                                        "history off deletes all previously saved correction text."));
    setSecondary(notice);
    layout->addWidget(notice);

    m_content = new QStackedWidget(this);
    m_content->addWidget(placeholder(m_content, QStringLiteral("disabledState"), QStringLiteral("\u23F2"),
                                     QStringLiteral("Correction history is off"),
                                     QStringLiteral("Qorvel will not save correction text on this computer.")));
    m_content->addWidget(placeholder(m_content, QStringLiteral("emptyState"), QStringLiteral("\u21BA"),
                                     QStringLiteral("No corrections"), QString()));
    auto *scroll = m_scroll = new QScrollArea(m_content);
    scroll->setObjectName(QStringLiteral("historyList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_rows = new QWidget(scroll);
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 4, 0, 4);
    m_rowsLayout->setSpacing(10);
    scroll->setWidget(m_rows);
    m_content->addWidget(scroll);
    layout->addWidget(m_content, 1);

    // Laying out a hundred rows of text at once would hold the window up as it opens.
    const auto nearTheEnd = [this] {
        const QScrollBar *bar = m_scroll->verticalScrollBar();
        if (m_built < m_entries.size() && bar->value() >= bar->maximum() - m_scroll->viewport()->height())
            appendRows();
    };
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, nearTheEnd);
    connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, nearTheEnd);

    connect(m_clear, &QPushButton::clicked, this, [this] {
        if (m_actions.clear)
            m_actions.clear();
    });
    connect(m_switch, &QCheckBox::toggled, this, [this](bool on) {
        if (m_actions.setEnabled)
            m_actions.setEnabled(on);
    });
}

void CorrectionHistoryView::show(const QList<QorvelCorrectionHistoryEntry> &entries, bool isEnabled)
{
    {
        const QSignalBlocker blocker(m_switch);
        m_switch->setChecked(isEnabled);
    }
    m_clear->setEnabled(!entries.isEmpty());
    while (auto *item = m_rowsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_entries.clear();
    m_built = 0;
    if (!isEnabled) {
        m_content->setCurrentIndex(0);
        return;
    }
    if (entries.isEmpty()) {
        m_content->setCurrentIndex(1);
        return;
    }
    m_entries = entries;
    m_rowsLayout->addStretch();
    appendRows();
    m_content->setCurrentIndex(2);
}

void CorrectionHistoryView::appendRows()
{
    const qsizetype end = qMin(m_entries.size(), m_built + rowBatch);
    for (; m_built < end; ++m_built)
        m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, row(m_rows, m_entries.at(m_built)));
}

} // namespace qorvel
