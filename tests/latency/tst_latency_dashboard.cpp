// The latency dashboard: what it lists and says for a store, as tables, and its view on the offscreen
// platform, with a screenshot of a seeded dashboard for review.
#include "latency/VPSLatencyView.h"
#include "fakes/Artefacts.h"
#include "fakes/VirtualTime.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace qorvel;
using Dashboard = VPSLatencyDashboard;
using LV = VPSLatencyDashboard::LabelledValue;

namespace {

const QDateTime start(QDate(2026, 12, 14), QTime(9, 30), Qt::UTC);

// A successful call confirmed by Groq, `n` seconds after the start, with its server figures.
VPSLatencySample call(int n, double totalMS, bool succeeded = true)
{
    VPSLatencySample sample;
    sample.recordedAt = start.addSecs(n);
    sample.model = QStringLiteral("very_very_fast");
    sample.style = QStringLiteral("proofread");
    sample.succeeded = succeeded;
    sample.totalMS = totalMS;
    sample.httpMS = totalMS - 20;
    sample.serverMS = totalMS - 60;
    sample.modelMS = totalMS - 100;
    sample.serverAuthMS = 2;
    sample.authMS = 3;
    sample.authWaitedForRefresh = false;
    sample.statusCode = succeeded ? 200 : 503;
    sample.characterCount = 120;
    sample.measuredProvider = VPSLatencyProvider::groq;
    sample.dashboardEligible = true;
    sample.providerRegion = QStringLiteral("eu-west_1");
    sample.serverStages = {{QStringLiteral("replay"), 0.4}, {QStringLiteral("reserve"), 1.6}};
    return sample;
}

// A call that got no reply at all.
VPSLatencySample unanswered(int n)
{
    VPSLatencySample sample;
    sample.recordedAt = start.addSecs(n);
    sample.model = QStringLiteral("very_very_fast");
    sample.style = QStringLiteral("contextual");
    sample.totalMS = 40000;
    sample.httpMS = 39990;
    sample.authMS = 4;
    sample.characterCount = 7;
    return sample;
}

QStringList ids(const QList<VPSLatencySample> &samples)
{
    QStringList out;
    for (const VPSLatencySample &sample : samples)
        out << QString::number(sample.totalMS);
    return out;
}

template <typename T> T *child(QWidget *view, const char *name)
{
    T *found = view->findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no widget %s", name);
    return found;
}

} // namespace

class LatencyDashboardTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QLocale::setDefault(QLocale(QLocale::French, QLocale::France)); }

    void emptyStore()
    {
        const Dashboard dashboard({}, {});
        QCOMPARE(dashboard.countsText(), QStringLiteral("0 réussites · 0 échecs"));
        QCOMPARE(dashboard.serverCountsText(), QStringLiteral("0 réussites · 0 échecs mesurés"));
        QVERIFY(dashboard.rows().isEmpty());
        for (const LV &value : QList<LV>{dashboard.modelMean(), dashboard.serverMedian(), dashboard.serverP95(),
                                         dashboard.lastCall(), dashboard.httpMedian()})
            QCOMPARE(value.value, QStringLiteral("Aucune mesure"));
        QCOMPARE(dashboard.appSummary(), (QList<LV>{{QStringLiteral("P50 / médiane"), QStringLiteral("Aucune mesure")},
                                                     {QStringLiteral("P95"), QStringLiteral("Aucune mesure")},
                                                     {QStringLiteral("Moyenne"), QStringLiteral("Aucune mesure")},
                                                     {QStringLiteral("Maximum"), QStringLiteral("Aucune mesure")}}));
        QVERIFY(dashboard.showsServerWarning());
        QVERIFY(dashboard.showsSuccessWarning());
    }

    // Both warnings go at 20 measured calls and stay at 19.
    void warningsUnderTwentySamples_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("warned");
        QTest::newRow("19") << 19 << true;
        QTest::newRow("20") << 20 << false;
    }

    void warningsUnderTwentySamples()
    {
        QFETCH(int, count);
        QList<VPSLatencySample> samples;
        for (int n = 1; n <= count; ++n)
            samples << call(n, 100 + n);
        const Dashboard dashboard(samples, {});
        QTEST(dashboard.showsServerWarning(), "warned");
        QTEST(dashboard.showsSuccessWarning(), "warned");
        QCOMPARE(dashboard.countsText(), QStringLiteral("%1 réussites · 0 échecs").arg(count));
        QCOMPARE(dashboard.serverCountsText(), QStringLiteral("%1 réussites · 0 échecs mesurés").arg(count));
        QCOMPARE(dashboard.appSummary().at(3).value, QStringLiteral("%1 ms").arg(100 + count));
        QCOMPARE(dashboard.lastCall().value, QStringLiteral("%1 ms").arg(100 + count));
    }

    void twentyCallsFigures()
    {
        QList<VPSLatencySample> samples;
        for (int n = 1; n <= 20; ++n)
            samples << call(n, 100 + n);
        const Dashboard dashboard(samples, {});
        // Server 41..60: median 50.5 -> "50 ms" (printf rounds half to even), p95 59.05 -> "59 ms".
        QCOMPARE(dashboard.serverMedian(), (LV{QStringLiteral("Serveur · médiane / P50"), QStringLiteral("50 ms")}));
        QCOMPARE(dashboard.serverP95(), (LV{QStringLiteral("Serveur · P95"), QStringLiteral("59 ms")}));
        QCOMPARE(dashboard.modelMean(), (LV{QStringLiteral("Modèle · moyenne"), QStringLiteral("10 ms")}));
        QCOMPARE(dashboard.httpMedian(), (LV{QStringLiteral("HTTP, médiane"), QStringLiteral("90 ms")}));
        QCOMPARE(dashboard.appSummary().at(1).value, QStringLiteral("119 ms"));
    }

    // Who is counted where: the other provider nowhere, a failure in the counts, the list and the
    // last call but not in the app percentiles, a timed failure in the server comparison.
    void selection()
    {
        VPSLatencySample crusoe = call(1, 500);
        crusoe.measuredProvider = VPSLatencyProvider::crusoe;
        VPSLatencySample requestedOnly = call(2, 300);
        requestedOnly.measuredProvider.reset();
        requestedOnly.dashboardEligible = false;
        VPSLatencySample noProvider = call(3, 900);
        noProvider.model = QStringLiteral("openai");
        noProvider.measuredProvider.reset();
        const VPSLatencySample timedFailure = call(4, 800, false);
        const VPSLatencySample success = call(5, 200);
        const VPSLatencySample lastFailure = unanswered(6);
        const QList<VPSLatencySample> store{crusoe, requestedOnly, noProvider, timedFailure, success, lastFailure};

        const Dashboard groq(store, {});
        QCOMPARE(ids(groq.selected()), (QStringList{"300", "800", "200", "40000"}));
        QCOMPARE(groq.countsText(), QStringLiteral("2 réussites · 2 échecs"));
        QCOMPARE(ids(groq.serverSamples()), (QStringList{"800", "200"}));
        QCOMPARE(groq.serverCountsText(), QStringLiteral("1 réussites · 1 échecs mesurés"));
        QCOMPARE(groq.lastCall().value, QStringLiteral("40000 ms"));
        QCOMPARE(groq.appSummary().at(3).value, QStringLiteral("300 ms"));

        Dashboard::Filter other;
        other.provider = VPSLatencyProvider::crusoe;
        QCOMPARE(ids(Dashboard(store, other).selected()), (QStringList{"500"}));

        Dashboard::Filter proofread;
        proofread.style = QStringLiteral("proofread");
        QCOMPARE(ids(Dashboard(store, proofread).selected()), (QStringList{"300", "800", "200"}));
        Dashboard::Filter contextual;
        contextual.style = QStringLiteral("contextual");
        QCOMPARE(ids(Dashboard(store, contextual).selected()), (QStringList{"40000"}));

        // A marker without a server total is no server sample.
        VPSLatencySample markerOnly = call(7, 250);
        markerOnly.serverMS.reset();
        QVERIFY(Dashboard({markerOnly}, {}).serverSamples().isEmpty());
    }

    void listOrder()
    {
        VPSLatencySample a = call(1, 300);
        VPSLatencySample b = call(2, 500);
        VPSLatencySample c = call(3, 300, false);
        VPSLatencySample d = call(4, 100);
        const QList<VPSLatencySample> store{a, b, c, d};
        QCOMPARE(ids(Dashboard(store, {}).rows()), (QStringList{"100", "300", "500", "300"}));
        Dashboard::Filter slowest;
        slowest.slowestFirst = true;
        const QList<VPSLatencySample> rows = Dashboard(store, slowest).rows();
        QCOMPARE(ids(rows), (QStringList{"500", "300", "300", "100"}));
        // Equal durations keep the store's order: the older first.
        QCOMPARE(rows.at(1).id, a.id);
        QCOMPARE(rows.at(2).id, c.id);
        Dashboard::Filter failures;
        failures.failuresOnly = true;
        QCOMPARE(ids(Dashboard(store, failures).rows()), (QStringList{"300"}));
        // No failure at all: the list is empty.
        QVERIFY(Dashboard({a, b, d}, failures).rows().isEmpty());
    }

    void rowLine()
    {
        const QLocale french(QLocale::French, QLocale::France);
        const Dashboard::RowLine success = Dashboard::rowLine(call(1, 1234.4), french);
        QCOMPARE(success.resultLabel, QStringLiteral("Réussite"));
        QCOMPARE(success.time, french.toString(start.addSecs(1).toLocalTime().time(), QLocale::ShortFormat));
        QCOMPARE(success.mode, QStringLiteral("Correction"));
        QCOMPARE(success.app, QStringLiteral("1234 ms"));
        QCOMPARE(success.server, QStringLiteral("1174 ms"));
        QCOMPARE(success.model, QStringLiteral("1134 ms"));
        VPSLatencySample other = unanswered(2);
        other.style = QStringLiteral("something");
        const Dashboard::RowLine failure = Dashboard::rowLine(other, french);
        QCOMPARE(failure.resultLabel, QStringLiteral("Échec"));
        QCOMPARE(failure.mode, QStringLiteral("Contextuel"));
        QCOMPARE(failure.server, QStringLiteral("N/D"));
        QCOMPARE(failure.model, QStringLiteral("N/D"));
    }

    void detailOfAnUnansweredCall()
    {
        using D = Dashboard::DetailLine;
        const QList<D> lines = Dashboard::detail(unanswered(1));
        const QList<D> expected{
            {QString(), QStringLiteral("7 caractères · HTTP sans réponse")},
            {QStringLiteral("Fournisseur demandé"), QStringLiteral("Groq")},
            {QStringLiteral("Fournisseur confirmé"), QStringLiteral("Non confirmé")},
            {QStringLiteral("Région annoncée par le fournisseur"), QStringLiteral("Non communiquée")},
            {QStringLiteral("Authentification côté ordinateur"), QStringLiteral("4 ms")},
            {QStringLiteral("HTTP avec réseau et reprises"), QStringLiteral("39990 ms")},
            {QStringLiteral("Authentification côté serveur"), QStringLiteral("N/D")},
            {QStringLiteral("Vérification des reprises"), QStringLiteral("N/D")},
            {QStringLiteral("Réservation des crédits"), QStringLiteral("N/D")},
            {QStringLiteral("Enregistrement avant réponse"), QStringLiteral("N/D")},
            {QStringLiteral("Libération après échec"), QStringLiteral("N/D")},
            {QStringLiteral("Serveur hors appels au modèle"), QStringLiteral("N/D")},
            {QString(), QStringLiteral("Réponse hors comparatif serveur.")},
            {QString(),
             QStringLiteral("L’authentification côté ordinateur inclut l’attente d’un renouvellement lorsqu’elle est "
                            "indiquée. Serveur et Modèle décrivent le dernier échange reçu ; les tentatives "
                            "intermédiaires ne sont pas détaillées. Capture et insertion du texte non chronométrées."),
             true},
        };
        QCOMPARE(lines, expected);
    }

    void detailOfAMeasuredCall()
    {
        using D = Dashboard::DetailLine;
        VPSLatencySample sample = call(1, 400);
        sample.model = QStringLiteral("fast");
        sample.authWaitedForRefresh = true;
        sample.connectionMetrics = VPSConnectionMetrics{false, QStringLiteral("http/1.1"), 3.2, std::nullopt};
        const QList<D> lines = Dashboard::detail(sample);
        QCOMPARE(lines.at(0).value, QStringLiteral("120 caractères · HTTP 200"));
        QCOMPARE(lines.mid(1, 9),
                 (QList<D>{{QStringLiteral("Fournisseur demandé"), QStringLiteral("Crusoe")},
                           {QStringLiteral("Fournisseur confirmé"), QStringLiteral("Groq")},
                           {QStringLiteral("Région annoncée par le fournisseur"), QStringLiteral("eu-west_1")},
                           {QStringLiteral("Authentification côté ordinateur"), QStringLiteral("3 ms")},
                           {QStringLiteral("Session avant correction"), QStringLiteral("Renouvellement attendu")},
                           {QStringLiteral("Connexion du dernier échange"), QStringLiteral("Nouvelle")},
                           {QStringLiteral("Protocole réseau"), QStringLiteral("http/1.1")},
                           {QStringLiteral("Établissement connexion (TLS inclus)"), QStringLiteral("3 ms")},
                           {QStringLiteral("Négociation TLS"), QStringLiteral("N/D")}}));
        QVERIFY(lines.contains(D{QStringLiteral("Vérification des reprises"), QStringLiteral("0 ms")}));
        QVERIFY(lines.contains(D{QStringLiteral("Réservation des crédits"), QStringLiteral("2 ms")}));
        QVERIFY(lines.contains(D{QStringLiteral("Serveur hors appels au modèle"), QStringLiteral("40 ms")}));
        QVERIFY(lines.contains(D{QString(), QStringLiteral("Réponse serveur incluse dans le comparatif.")}));
        sample.connectionMetrics->reused = true;
        sample.connectionMetrics->protocolName.reset();
        sample.authWaitedForRefresh = false;
        const QList<D> reused = Dashboard::detail(sample);
        QVERIFY(reused.contains(D{QStringLiteral("Connexion du dernier échange"), QStringLiteral("Réutilisée")}));
        QVERIFY(reused.contains(D{QStringLiteral("Protocole réseau"), QStringLiteral("Non communiqué")}));
        QVERIFY(reused.contains(D{QStringLiteral("Session avant correction"), QStringLiteral("Déjà prête")}));
    }

    void renewalTexts()
    {
        const QLocale french(QLocale::French, QLocale::France);
        const QDateTime at(QDate(2026, 12, 14), QTime(16, 5, 9), Qt::LocalTime);
        QCOMPARE(Dashboard::renewalTime(at, french), QStringLiteral("16:05:09"));
        QCOMPARE(Dashboard::renewalTime(at, QLocale(QLocale::English, QLocale::UnitedStates)), QStringLiteral("4:05:09 PM"));
        QCOMPARE(Dashboard::renewalNote(true), QStringLiteral("Session préparée en avance."));
        QCOMPARE(Dashboard::renewalNote(false),
                 QStringLiteral("Renouvellement anticipé échoué ; nouvelle vérification au prochain appel."));
    }

    // The view of an empty store; then a renewal, a sample, the reset.
    void viewFollowsTheStore()
    {
        test::FakeWallClock clock;
        VPSLatencyMetrics metrics([] { return true; }, clock);
        VPSLatencyView view(metrics);
        view.resize(640, 900);
        view.show();
        QCOMPARE(child<QLabel>(&view, "counts")->text(), QStringLiteral("0 réussites · 0 échecs"));
        QVERIFY(child<QLabel>(&view, "noRows")->isVisible());
        QVERIFY(!child<QWidget>(&view, "rowsList")->isVisible());
        QVERIFY(!child<QLabel>(&view, "renewalTime")->isVisible());
        QVERIFY(child<QLabel>(&view, "serverWarning")->isVisible());
        QVERIFY(child<QWidget>(&view, "successWarning")->isVisible());
        QCOMPARE(child<QLabel>(&view, "lastCall")->text(), QStringLiteral("Aucune mesure"));
        auto *reset = child<QPushButton>(&view, "resetButton");
        QVERIFY(!reset->isEnabled());

        metrics.recordProactiveRefresh(84.4, false);
        QVERIFY(child<QLabel>(&view, "renewalTime")->isVisible());
        QCOMPARE(child<QLabel>(&view, "renewalDuration")->text(), QStringLiteral("84 ms"));
        QCOMPARE(child<QLabel>(&view, "renewalNote")->text(),
                 QStringLiteral("Renouvellement anticipé échoué ; nouvelle vérification au prochain appel."));

        // A call of the other provider is counted nowhere, but the reset can clear it.
        VPSLatencySample crusoe = call(1, 300);
        crusoe.measuredProvider = VPSLatencyProvider::crusoe;
        metrics.record(crusoe);
        QCOMPARE(child<QLabel>(&view, "counts")->text(), QStringLiteral("0 réussites · 0 échecs"));
        QVERIFY(reset->isEnabled());
        child<QComboBox>(&view, "providerPicker")->setCurrentIndex(1);
        QCOMPARE(child<QLabel>(&view, "counts")->text(), QStringLiteral("1 réussites · 0 échecs"));
        QCOMPARE(view.rows().size(), 1);

        // Failures only, and none: the list is empty while the reset stays enabled.
        child<QCheckBox>(&view, "failuresOnly")->setChecked(true);
        QVERIFY(child<QLabel>(&view, "noRows")->isVisible());
        QVERIFY(reset->isEnabled());

        reset->click();
        QVERIFY(metrics.samples().isEmpty());
        QVERIFY(!reset->isEnabled());
        QVERIFY(child<QLabel>(&view, "renewalTime")->isVisible());
    }

    // The detail is built when a row is first opened, and a row keeps its state while it is listed.
    void rowsOpenOnDemand()
    {
        test::FakeWallClock clock;
        VPSLatencyMetrics metrics([] { return true; }, clock);
        metrics.record(call(1, 300));
        VPSLatencyView view(metrics);
        view.resize(640, 900);
        view.show();
        QCOMPARE(view.rows().size(), 1);
        VPSLatencyRow *row = view.rows().first();
        QVERIFY(!row->isExpanded());
        QVERIFY(!row->detail());
        QTest::mouseClick(row->findChild<QWidget *>(QStringLiteral("rowLine")), Qt::LeftButton);
        QVERIFY(row->isExpanded());
        QVERIFY(row->detail() && row->detail()->isVisible());
        QVERIFY(row->detail()->findChildren<QLabel *>().size() > 20);

        metrics.record(call(2, 500));
        QCOMPARE(view.rows().size(), 2);
        QCOMPARE(view.rows().at(1), row); // the newest first
        QVERIFY(row->isExpanded());
        QVERIFY(!view.rows().at(0)->detail());
        child<QToolButton>(row, "disclosure")->click();
        QVERIFY(!row->isExpanded());
        QVERIFY(!row->detail()->isVisible());
    }

    void screenshotOfASeededDashboard()
    {
        test::FakeWallClock clock(start.addSecs(30));
        VPSLatencyMetrics metrics([] { return true; }, clock);
        for (int n = 0; n < 24; ++n) {
            VPSLatencySample sample = call(n * 40, 380 + (n * 37) % 210, n % 7 != 3);
            if (n % 5 == 0)
                sample.style = QStringLiteral("contextual");
            if (n % 4 == 1)
                sample.connectionMetrics = VPSConnectionMetrics{n > 1, QStringLiteral("http/1.1"), n > 1 ? std::nullopt : std::optional(11.0), std::nullopt};
            metrics.record(sample);
        }
        metrics.record(unanswered(24 * 40));
        metrics.recordProactiveRefresh(96.2, true);
        VPSLatencyView view(metrics);
        view.resize(620, 1500);
        view.show();
        view.rows().at(1)->setExpanded(true);
        QApplication::processEvents();
        test::saveScreenshot(&view, QStringLiteral("latency-dashboard"));
    }
};

QTEST_MAIN(LatencyDashboardTest)
#include "tst_latency_dashboard.moc"
