#include "latency/VPSLatencyView.h"

#include "latency/VPSLatencyMetrics.h"
#include "ui/QorvelPalette.h"
#include "ui/QorvelSymbol.h"
#include "ui/QorvelTypeScale.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace qorvel {

namespace {

constexpr int leadingColumnWidth = 210;
constexpr int durationColumnWidth = 85;
constexpr int listHeight = 280;

enum class Tone { primary, secondary, orange };

QLabel *makeText(const QString &text, int size, Tone tone, const QString &objectName = {})
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(QorvelTypeScale::font(size));
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    QPalette palette = label->palette();
    if (tone == Tone::secondary)
        palette.setColor(QPalette::WindowText, QorvelPalette::secondaryText(palette));
    else if (tone == Tone::orange)
        palette.setColor(QPalette::WindowText, QorvelPalette::orange());
    label->setPalette(palette);
    return label;
}

QLabel *caption(const QString &text, const QString &objectName = {}, Tone tone = Tone::secondary)
{
    return makeText(text, QorvelTypeScale::caption, tone, objectName);
}

void setTone(QLabel *label, Tone tone)
{
    QPalette palette = label->parentWidget() ? label->parentWidget()->palette() : label->palette();
    if (tone == Tone::secondary)
        palette.setColor(QPalette::WindowText, QorvelPalette::secondaryText(palette));
    else if (tone == Tone::orange)
        palette.setColor(QPalette::WindowText, QorvelPalette::orange());
    label->setPalette(palette);
}

// A label on the leading side, its value on the trailing side; returns the value.
QLabel *addLabelledValue(QBoxLayout *layout, const QString &label, const QString &objectName, int size)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(makeText(label, size, Tone::primary), 1);
    QLabel *value = makeText(QString(), size, Tone::primary, objectName);
    value->setWordWrap(false);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(value, 0);
    layout->addLayout(row);
    return value;
}

QComboBox *addPicker(QBoxLayout *layout, const QString &label, const QString &objectName)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(makeText(label, QorvelTypeScale::body, Tone::primary));
    row->addStretch(1);
    auto *picker = new QComboBox;
    picker->setObjectName(objectName);
    picker->setAccessibleName(label);
    row->addWidget(picker);
    layout->addLayout(row);
    return picker;
}

QLabel *symbolLabel(QorvelSymbol symbol, const QColor &color, const QString &accessibleName, qreal ratio)
{
    auto *icon = new QLabel;
    icon->setPixmap(QorvelSymbols::pixmap(symbol, color, 13, ratio));
    icon->setFixedSize(13, 13);
    if (!accessibleName.isEmpty())
        icon->setAccessibleName(accessibleName);
    return icon;
}

// A grouped section of the form: its header above a rounded panel; returns the panel's layout.
QVBoxLayout *addSection(QVBoxLayout *form, const QString &header)
{
    if (!header.isEmpty()) {
        QLabel *title = makeText(header, QorvelTypeScale::body, Tone::primary);
        QFont font = title->font();
        font.setWeight(QFont::DemiBold);
        title->setFont(font);
        form->addWidget(title);
    }
    auto *panel = new QFrame;
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setAutoFillBackground(true);
    panel->setBackgroundRole(QPalette::Base);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);
    form->addWidget(panel);
    form->addSpacing(8);
    return layout;
}

} // namespace

// Rows -------------------------------------------------------------------------------------------

VPSLatencyRow::VPSLatencyRow(const VPSLatencySample &sample, QWidget *parent) : QWidget(parent), m_sample(sample)
{
    setObjectName(QStringLiteral("latencyRow"));
    const VPSLatencyDashboard::RowLine line = VPSLatencyDashboard::rowLine(sample, QLocale());
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    auto *lineWidget = new QWidget;
    lineWidget->setObjectName(QStringLiteral("rowLine"));
    auto *row = new QHBoxLayout(lineWidget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->setAlignment(Qt::AlignVCenter);

    m_disclosure = new QToolButton;
    m_disclosure->setObjectName(QStringLiteral("disclosure"));
    m_disclosure->setCheckable(true);
    m_disclosure->setAutoRaise(true);
    m_disclosure->setArrowType(Qt::RightArrow);
    m_disclosure->setAccessibleName(line.resultLabel + QStringLiteral(", ") + line.time);
    connect(m_disclosure, &QToolButton::toggled, this, &VPSLatencyRow::setExpanded);
    row->addWidget(m_disclosure);

    auto *leading = new QWidget;
    leading->setFixedWidth(leadingColumnWidth);
    auto *leadingLayout = new QHBoxLayout(leading);
    leadingLayout->setContentsMargins(0, 0, 0, 0);
    leadingLayout->setSpacing(6);
    leadingLayout->addWidget(symbolLabel(line.succeeded ? QorvelSymbol::checkmarkCircle : QorvelSymbol::exclamationmarkCircle,
                                         line.succeeded ? QorvelPalette::green() : QorvelPalette::orange(),
                                         line.resultLabel, devicePixelRatioF()));
    leadingLayout->addWidget(caption(line.time, QStringLiteral("rowTime"), Tone::primary));
    leadingLayout->addWidget(caption(line.mode, QStringLiteral("rowMode"), Tone::primary));
    leadingLayout->addStretch(1);
    row->addWidget(leading);
    const QList<QPair<QString, QString>> columns{{line.app, QStringLiteral("rowApp")},
                                                 {line.server, QStringLiteral("rowServer")},
                                                 {line.model, QStringLiteral("rowModel")}};
    for (const auto &[text, name] : columns) {
        QLabel *value = caption(text, name, Tone::primary);
        value->setWordWrap(false);
        value->setFixedWidth(durationColumnWidth);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(value);
    }
    row->addStretch(1);
    lineWidget->installEventFilter(this);
    m_layout->addWidget(lineWidget);
}

bool VPSLatencyRow::isExpanded() const { return m_disclosure->isChecked(); }

void VPSLatencyRow::setExpanded(bool expanded)
{
    if (m_disclosure->isChecked() != expanded) {
        m_disclosure->setChecked(expanded); // comes back here through toggled
        return;
    }
    m_disclosure->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    if (expanded && !m_detail)
        buildDetail();
    if (m_detail)
        m_detail->setVisible(expanded);
}

bool VPSLatencyRow::eventFilter(QObject *watched, QEvent *event)
{
    // A click anywhere on the line opens or closes the detail, like the arrow.
    if (event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        setExpanded(!isExpanded());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void VPSLatencyRow::buildDetail()
{
    m_detail = new QWidget;
    m_detail->setObjectName(QStringLiteral("rowDetail"));
    m_detail->setMaximumWidth(leadingColumnWidth + 3 * durationColumnWidth);
    auto *layout = new QVBoxLayout(m_detail);
    layout->setContentsMargins(m_disclosure->sizeHint().width(), 6, 0, 6);
    layout->setSpacing(6);
    for (const VPSLatencyDashboard::DetailLine &line : VPSLatencyDashboard::detail(m_sample)) {
        if (line.label.isEmpty())
            layout->addWidget(caption(line.value, QString(), line.secondary ? Tone::secondary : Tone::primary));
        else
            addLabelledValue(layout, line.label, QString(), QorvelTypeScale::caption)->setText(line.value);
    }
    m_layout->addWidget(m_detail);
}

// The dashboard ----------------------------------------------------------------------------------

VPSLatencyView::VPSLatencyView(VPSLatencyMetrics &metrics, QWidget *parent) : QWidget(parent), m_metrics(metrics)
{
    setObjectName(QStringLiteral("latencyView"));
    build();
    connect(&m_metrics, &VPSLatencyMetrics::samplesChanged, this, &VPSLatencyView::refresh);
    connect(&m_metrics, &VPSLatencyMetrics::proactiveRefreshChanged, this, &VPSLatencyView::refresh);
    refresh();
}

QList<VPSLatencyRow *> VPSLatencyView::rows() const { return m_rowOrder; }

void VPSLatencyView::build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("latencyScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto *content = new QWidget;
    auto *form = new QVBoxLayout(content);
    form->setContentsMargins(20, 16, 20, 16);
    form->setSpacing(6);
    scroll->setWidget(content);

    // 1. Which provider and mode.
    QVBoxLayout *section = addSection(form, QStringLiteral("Performances QorvelVPS"));
    m_provider = addPicker(section, QStringLiteral("Fournisseur"), QStringLiteral("providerPicker"));
    for (VPSLatencyProvider provider : VPSLatencyProviders::allCases())
        m_provider->addItem(VPSLatencyProviders::title(provider) + QStringLiteral(" · GPT-OSS 120B"), int(provider));
    section->addWidget(caption(QStringLiteral("Classement selon le fournisseur confirmé par le serveur. Sans "
                                              "confirmation, le fournisseur demandé est utilisé ; ces appels restent "
                                              "hors comparatif serveur.")));
    m_style = addPicker(section, QStringLiteral("Mode"), QStringLiteral("modePicker"));
    m_style->addItem(QStringLiteral("Tous les modes"), QStringLiteral("all"));
    m_style->addItem(QStringLiteral("Correction"), QStringLiteral("proofread"));
    m_style->addItem(QStringLiteral("Contextuel"), QStringLiteral("contextual"));
    m_counts = makeText(QString(), QorvelTypeScale::body, Tone::primary, QStringLiteral("counts"));
    section->addWidget(m_counts);
    section->addWidget(caption(QStringLiteral("500 derniers appels maximum, depuis l’ouverture de l’app. Données en "
                                              "mémoire uniquement, sans texte ni identifiant de compte.")));
    m_renewal = new QWidget;
    auto *renewal = new QVBoxLayout(m_renewal);
    renewal->setContentsMargins(0, 0, 0, 0);
    renewal->setSpacing(8);
    m_renewalTime = addLabelledValue(renewal, QStringLiteral("Dernier renouvellement anticipé"),
                                     QStringLiteral("renewalTime"), QorvelTypeScale::body);
    m_renewalDuration = addLabelledValue(renewal, QStringLiteral("Durée hors correction"),
                                         QStringLiteral("renewalDuration"), QorvelTypeScale::body);
    m_renewalNote = caption(QString(), QStringLiteral("renewalNote"));
    renewal->addWidget(m_renewalNote);
    section->addWidget(m_renewal);

    // 2. Every call.
    section = addSection(form, QStringLiteral("Chaque correction"));
    m_slowestFirst = new QCheckBox(QStringLiteral("Les plus lentes en premier"));
    m_slowestFirst->setObjectName(QStringLiteral("slowestFirst"));
    section->addWidget(m_slowestFirst);
    m_failuresOnly = new QCheckBox(QStringLiteral("Afficher seulement les échecs"));
    m_failuresOnly->setObjectName(QStringLiteral("failuresOnly"));
    section->addWidget(m_failuresOnly);
    section->addWidget(caption(QStringLiteral("App inclut HTTP ; HTTP inclut le serveur ; le serveur inclut les appels "
                                              "au modèle. Ces durées ne s’additionnent pas. Déplie une ligne pour le "
                                              "détail.")));
    m_noRows = makeText(QStringLiteral("Aucun appel pour ces filtres."), QorvelTypeScale::body, Tone::secondary,
                        QStringLiteral("noRows"));
    section->addWidget(m_noRows);
    auto *list = new QScrollArea;
    list->setObjectName(QStringLiteral("rowsList"));
    list->setFixedHeight(listHeight);
    list->setWidgetResizable(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list->setFrameShape(QFrame::NoFrame);
    auto *rowsContent = new QWidget;
    m_rowsLayout = new QVBoxLayout(rowsContent);
    m_rowsLayout->setContentsMargins(0, 4, 0, 4);
    m_rowsLayout->setSpacing(10);
    m_rowsLayout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto *header = new QWidget;
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(QToolButton().sizeHint().width(), 0, 0, 0);
    headerLayout->setSpacing(0);
    QLabel *leadingHeader = caption(QStringLiteral("Heure · résultat · mode"));
    leadingHeader->setWordWrap(false);
    leadingHeader->setFixedWidth(leadingColumnWidth);
    headerLayout->addWidget(leadingHeader);
    for (const char *column : {"App", "Serveur", "Modèle"}) {
        QLabel *title = caption(QString::fromUtf8(column));
        title->setWordWrap(false);
        title->setFixedWidth(durationColumnWidth);
        title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        headerLayout->addWidget(title);
    }
    headerLayout->addStretch(1);
    m_rowsLayout->addWidget(header);
    list->setWidget(rowsContent);
    m_rowsList = list;
    section->addWidget(list);
    section->addWidget(caption(QStringLiteral("Une durée absente n’est pas zéro. Sans marqueur serveur, l’appel est hors "
                                              "comparaison : reprise éventuelle ou réponse non instrumentée. Les "
                                              "anciennes mesures ne peuvent pas être récupérées après fermeture.")));

    // 3. The server's own figures, to set beside the backend's dashboard.
    section = addSection(form, QStringLiteral("Serveur · comparaison dashboard"));
    m_serverCounts = makeText(QString(), QorvelTypeScale::body, Tone::primary, QStringLiteral("serverCounts"));
    section->addWidget(m_serverCounts);
    m_modelMean = addLabelledValue(section, QStringLiteral("Modèle · moyenne"), QStringLiteral("modelMean"),
                                   QorvelTypeScale::body);
    m_serverMedian = addLabelledValue(section, QStringLiteral("Serveur · médiane / P50"),
                                      QStringLiteral("serverMedian"), QorvelTypeScale::body);
    m_serverP95 = addLabelledValue(section, QStringLiteral("Serveur · P95"), QStringLiteral("serverP95"),
                                   QorvelTypeScale::body);
    section->addWidget(caption(QStringLiteral("Traitement côté serveur, authentification incluse, hors trajet "
                                              "ordinateur. Moyenne des appels au modèle séparée. Durées des réussites "
                                              "et échecs incluses, reprises en cache exclues. P95 interpolé comme le "
                                              "dashboard.")));
    section->addWidget(caption(QStringLiteral("Échantillon local : dernier échange reçu par appel. Les réponses perdues "
                                              "et tentatives intermédiaires ne sont pas observées ici. Le dashboard "
                                              "agrège une autre population et période.")));
    m_serverWarning = caption(QStringLiteral("Moins de 20 mesures serveur : comparaison encore indicative."),
                              QStringLiteral("serverWarning"));
    section->addWidget(m_serverWarning);

    // 4. The app's view of a correction.
    section = addSection(form, QStringLiteral("App : authentification et correction"));
    for (const auto &[label, name] : QList<QPair<QString, QString>>{{QStringLiteral("P50 / médiane"), QStringLiteral("appMedian")},
                                                                    {QStringLiteral("P95"), QStringLiteral("appP95")},
                                                                    {QStringLiteral("Moyenne"), QStringLiteral("appMean")},
                                                                    {QStringLiteral("Maximum"), QStringLiteral("appMaximum")}})
        m_appSummary.append(addLabelledValue(section, label, name, QorvelTypeScale::body));
    section->addWidget(caption(QStringLiteral("Du début de l’appel de correction au résultat décodé, renouvellement de "
                                              "session et reprises inclus. Hors capture du texte et insertion dans le "
                                              "champ.")));
    m_lastCall = addLabelledValue(section, QStringLiteral("Dernier appel"), QStringLiteral("lastCall"),
                                  QorvelTypeScale::body);

    // 5. Successful calls in detail.
    section = addSection(form, QStringLiteral("Détail des appels réussis"));
    m_httpMedian = addLabelledValue(section, QStringLiteral("HTTP, médiane"), QStringLiteral("httpMedian"),
                                    QorvelTypeScale::body);
    section->addWidget(caption(QStringLiteral("HTTP inclut le réseau et les reprises. Serveur correspond au dernier "
                                              "échange reçu (en-tête Server-Timing), pas au seul temps du modèle. Une "
                                              "valeur absente n’est pas zéro.")));

    // 6. Reading guide and reset.
    section = addSection(form, QString());
    section->addWidget(caption(QStringLiteral("P50 = médiane. P95 : percentile interpolé à 95 %. Dans le bloc App "
                                              "uniquement, les échecs sont exclus des percentiles."),
                               QString(), Tone::primary));
    m_successWarning = new QWidget;
    m_successWarning->setObjectName(QStringLiteral("successWarning"));
    auto *warning = new QHBoxLayout(m_successWarning);
    warning->setContentsMargins(0, 0, 0, 0);
    warning->setSpacing(6);
    warning->addWidget(symbolLabel(QorvelSymbol::infoCircle, QorvelPalette::secondaryText(palette()), QString(),
                                   devicePixelRatioF()),
                       0, Qt::AlignTop);
    warning->addWidget(makeText(QStringLiteral("Moins de 20 réussites : P95 encore peu représentatif."),
                                QorvelTypeScale::body, Tone::secondary),
                       1);
    section->addWidget(m_successWarning);
    m_reset = new QPushButton(QStringLiteral("Recommencer les mesures"));
    m_reset->setObjectName(QStringLiteral("resetButton"));
    section->addWidget(m_reset, 0, Qt::AlignLeft);
    form->addStretch(1);

    connect(m_provider, &QComboBox::currentIndexChanged, this, [this] {
        m_filter.provider = VPSLatencyProvider(m_provider->currentData().toInt());
        refresh();
    });
    connect(m_style, &QComboBox::currentIndexChanged, this, [this] {
        m_filter.style = m_style->currentData().toString();
        refresh();
    });
    connect(m_slowestFirst, &QCheckBox::toggled, this, [this](bool on) {
        m_filter.slowestFirst = on;
        refresh();
    });
    connect(m_failuresOnly, &QCheckBox::toggled, this, [this](bool on) {
        m_filter.failuresOnly = on;
        refresh();
    });
    connect(m_reset, &QPushButton::clicked, &m_metrics, &VPSLatencyMetrics::reset);
}

void VPSLatencyView::refresh()
{
    const VPSLatencyDashboard dashboard(m_metrics.samples(), m_filter);
    m_counts->setText(dashboard.countsText());

    const std::optional<VPSLatencyMetrics::ProactiveRefresh> &renewal = m_metrics.proactiveRefresh();
    m_renewal->setVisible(renewal.has_value());
    if (renewal) {
        m_renewalTime->setText(VPSLatencyDashboard::renewalTime(renewal->date, QLocale()));
        m_renewalDuration->setText(VPSLatencyDashboard::duration(renewal->durationMS));
        m_renewalNote->setText(VPSLatencyDashboard::renewalNote(renewal->succeeded));
        setTone(m_renewalNote, renewal->succeeded ? Tone::secondary : Tone::orange);
    }

    m_noRows->setVisible(dashboard.rows().isEmpty());
    m_rowsList->setVisible(!dashboard.rows().isEmpty());
    refreshRows(dashboard.rows());

    m_serverCounts->setText(dashboard.serverCountsText());
    m_modelMean->setText(dashboard.modelMean().value);
    m_serverMedian->setText(dashboard.serverMedian().value);
    m_serverP95->setText(dashboard.serverP95().value);
    m_serverWarning->setVisible(dashboard.showsServerWarning());

    const QList<VPSLatencyDashboard::LabelledValue> app = dashboard.appSummary();
    for (qsizetype i = 0; i < app.size(); ++i)
        m_appSummary.at(i)->setText(app.at(i).value);
    m_lastCall->setText(dashboard.lastCall().value);
    m_httpMedian->setText(dashboard.httpMedian().value);
    m_successWarning->setVisible(dashboard.showsSuccessWarning());
    m_reset->setEnabled(!m_metrics.samples().isEmpty());
}

void VPSLatencyView::refreshRows(const QList<VPSLatencySample> &rows)
{
    // A row that stays keeps its widget, and so whether it is expanded.
    QHash<QUuid, QPointer<VPSLatencyRow>> kept;
    QList<VPSLatencyRow *> order;
    for (const VPSLatencySample &sample : rows) {
        VPSLatencyRow *row = m_rows.value(sample.id);
        if (!row)
            row = new VPSLatencyRow(sample);
        kept.insert(sample.id, row);
        order.append(row);
    }
    for (VPSLatencyRow *row : std::as_const(m_rowOrder)) {
        m_rowsLayout->removeWidget(row);
        if (!kept.contains(row->sample().id))
            delete row;
    }
    for (VPSLatencyRow *row : std::as_const(order))
        m_rowsLayout->addWidget(row);
    m_rows = kept;
    m_rowOrder = order;
}

} // namespace qorvel
