#include "foundation/QorvelRuntimeConfiguration.h"

#include <QTest>

using namespace qorvel;

class TestPaymentOriginPort : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void entryWithPortAdmitsThatPort_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("expected");
        const QString none = QStringLiteral("<none>");
        QTest::newRow("the named port") << "https://127.0.0.1:8443" << "https://127.0.0.1:8443/api/checkout";
        QTest::newRow("the named port, root path") << "https://127.0.0.1:8443/" << "https://127.0.0.1:8443/api/checkout";
        QTest::newRow("another port") << "https://127.0.0.1:8444" << none;
        QTest::newRow("no port") << "https://127.0.0.1" << none;
        QTest::newRow("http on the named port") << "http://127.0.0.1:8443" << none;
        QTest::newRow("user on the named port") << "https://u@127.0.0.1:8443" << none;
        QTest::newRow("host without port entry, no port") << "https://pay.dev.qorvel.com" << "https://pay.dev.qorvel.com/api/checkout";
        QTest::newRow("host without port entry, a port") << "https://pay.dev.qorvel.com:8443" << none;
        QTest::newRow("any port, one") << "https://localhost:8444" << "https://localhost:8444/api/checkout";
        QTest::newRow("any port, another") << "https://localhost:50123/" << "https://localhost:50123/api/checkout";
        QTest::newRow("any port, none") << "https://localhost" << "https://localhost/api/checkout";
        QTest::newRow("any port, http") << "http://localhost:8444" << none;
        QTest::newRow("any port, a path") << "https://localhost:8444/pay" << none;
        QTest::newRow("any port of another host") << "https://localhost.example.com:8444" << none;
    }
    void entryWithPortAdmitsThatPort()
    {
        QFETCH(QString, origin);
        const QorvelRuntimeConfiguration vps{QorvelRuntimeConfiguration::productionBundleIdentifier() + QStringLiteral(".vps"),
                                             QStringLiteral("vps"), QStringLiteral("supabase"), false};
        const auto url = vps.paymentURL(std::nullopt, origin, QStringLiteral("/api/checkout"));
        QTEST(url ? url->toString() : QStringLiteral("<none>"), "expected");
    }
};

QTEST_MAIN(TestPaymentOriginPort)
#include "payment_origin_port.moc"
