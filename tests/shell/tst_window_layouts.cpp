// Every window a user meets, in the two faces desktops commonly use (DejaVu Sans, Noto Sans), with
// no text cut off or drawn over another. CTest runs this suite a second time with the desktop's text
// scaled to 1.25 (Xft.dpi 120, which Qt 6 applies to the whole window). Screenshots of each state go
// to the artefacts folder, named after the face and the scale.
#include "Artefacts.h"
#include "LayoutFit.h"
#include "onboarding/OnboardingTestSupport.h"
#include "settings/SettingsTestSupport.h"

#include "capture/InputPermissionCoordinator.h"
#include "checkout/CreditPurchasePresentation.h"
#include "core/Preferences.h"
#include "onboarding/OnboardingView.h"
#include "settings/MenuBarView.h"
#include "settings/SettingsView.h"
#include "shell/StartupLoadingView.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>

using namespace qorvel;
using namespace qorvel::test;

namespace {

const QStringList faces{QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans")};

// Makes `family` the desktop's face for the widgets built from now on.
void useFace(const QString &family)
{
    QFont font = QApplication::font();
    font.setFamilies({family});
    QApplication::setFont(font);
}

// The face and the scale, for the screenshots' names: "noto", "dejavu-125".
QString suffix(const QString &face)
{
    QString name = face;
    const qreal scale = QGuiApplication::primaryScreen()->devicePixelRatio();
    if (!qFuzzyCompare(scale, 1.0))
        name += QStringLiteral("-%1").arg(qRound(scale * 100));
    return name;
}

} // namespace

class WindowLayoutsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every test runs once per face, which is the desktop's for the windows it builds; what they show
    // wrong fails it.
    void initTestCase_data()
    {
        QTest::addColumn<QString>("family");
        for (const QString &family : faces)
            QTest::newRow(qPrintable(family)) << family;
    }
    void init()
    {
        QFETCH_GLOBAL(QString, family);
        m_faults.clear();
        m_face = family.section(QLatin1Char(' '), 0, 0).toLower();
        useFace(family);
    }
    void cleanup() { QVERIFY2(m_faults.isEmpty(), qPrintable(m_faults.join(QLatin1Char('\n')))); }

    void faceInstalled()
    {
        QFETCH_GLOBAL(QString, family);
        QVERIFY2(QFontInfo(QFont(family)).family() == family, qPrintable(family + QStringLiteral(" is not installed")));
    }

    void onboarding()
    {
        for (const QSize size : {QSize(780, 620), QSize(700, 500)}) {
            const QString layout = size.height() < OnboardingView::compactHeightLimit ? QStringLiteral("compact")
                                                                                       : QStringLiteral("regular");
            for (const bool signedIn : {false, true}) {
                OnboardingViewFixture f(signedIn);
                f.permission.currentBlocker = InputPermissionBlocker::waylandSession;
                f.cloud.setAccount(QorvelCloudAccount{12.5, 0, 12.5});
                auto view = f.view(signedIn);
                view->resize(size);
                view->show();
                for (OnboardingStep step : OnboardingStep::allCases()) {
                    if (!signedIn || step == OnboardingStep::account)
                        check(view.get(),
                              QStringLiteral("onboarding-%1-%2-%3")
                                  .arg(step.rawValue())
                                  .arg(signedIn ? QStringLiteral("connected") : QStringLiteral("first-run"), layout));
                    view->pages()->goForward();
                }
            }
        }

        // States the walk above does not reach: the second shortcut opened, and a practice succeeded.
        OnboardingViewFixture f;
        f.defaults.setString(QString(Preferences::correctionTriggerPreference.key),
                             QStringLiteral(R"({"kind":"keyDown","keyCode":97,"title":"F6"})"));
        auto view = f.view();
        view->resize(780, 620);
        view->show();
        for (int i = 0; i < 3; ++i)
            view->pages()->goForward();
        view->findChild<QPushButton *>(QStringLiteral("secondShortcutDisclosure"))->click();
        check(view.get(), QStringLiteral("onboarding-3-second-shortcut"));
        view->pages()->goForward();
        ApplicationEvent press;
        press.key = {KeyEventType::keyDown, 97, 0, false, {}};
        QVERIFY(f.events.deliver(press));
        check(view.get(), QStringLiteral("onboarding-4-succeeded"));
    }

    void settings()
    {
        for (const bool signedIn : {false, true}) {
            SettingsFixture f;
            f.configuration.buildChannel = QStringLiteral("vps");
            f.configuration.vpsAuthBackend = QStringLiteral("supabase");
            f.permission.currentBlocker = InputPermissionBlocker::accessibilityBusUnavailable;
            Window w(f, signedIn ? std::optional(QStringLiteral("ada@example.com")) : std::nullopt);
            if (signedIn)
                w.cloud.setAccount(QorvelCloudAccount{7.5, 0, 7.5});
            SettingsView &view = w.open();
            view.resize(620, 560);
            const QString state = signedIn ? QStringLiteral("signed-in") : QStringLiteral("signed-out");
            for (int index = 0; index < view.tabs()->count(); ++index) {
                view.tabs()->setCurrentIndex(index);
                check(&view,
                      QStringLiteral("settings-%1-%2").arg(view.tabs()->tabText(index).toLower(), state));
            }
            if (signedIn) {
                w.presentation.show();
                check(&view, QStringLiteral("settings-credit-packs"));
            }
        }
    }

    void popover()
    {
        for (const auto &[state, credits] : {std::pair{"signed-out", -1.0}, {"signed-in", 7.5}, {"low-credit", 0.05},
                                             {"permission-missing", 0.05}}) {
            UserDefaults defaults;
            FakeInputPermission permission(QLatin1String(state) != QLatin1String("permission-missing"));
            FakeReachability reachability;
            ConnectivityService connectivity(reachability);
            ScriptedCloudService cloud;
            const bool signedIn = credits >= 0;
            QorvelAuthService auth(signedIn ? signedInAccount(QStringLiteral("ada@example.com"))
                                            : QorvelAuthService::Dependencies{});
            if (signedIn)
                cloud.setAccount(QorvelCloudAccount{credits, 0, credits});
            MenuBarView view(cloud, connectivity, auth, defaults, permission, MenuBarView::Hooks{[] { return true; }, {}},
                             [] {}, [] {});
            view.show();
            check(&view, QStringLiteral("popover-") + QLatin1String(state));
        }
    }

    void loadingWindow()
    {
        VirtualTime time;
        ScriptedCloudService cloud;
        QorvelAuthService auth(signedInAccount(QStringLiteral("ada@example.com")));
        FakeInputPermission permission;
        permission.currentBlocker = InputPermissionBlocker::waylandSession;
        StartupLoadingView view(cloud, auth, [] {}, permission, time);
        view.show();
        check(&view, QStringLiteral("startup-loading-permission-missing"));
    }

private:
    // Lays `window` out as shown, then checks it and keeps its picture as <name>-<face>.
    void check(QWidget *window, QString name)
    {
        name += QLatin1Char('-') + suffix(m_face);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        for (const QString &fault : LayoutFit::faults(window))
            m_faults.append(name + QStringLiteral(": ") + fault);
        saveScreenshot(window, name);
        // What a scroll area holds beyond its view, whole, for review.
        for (QScrollArea *scroll : window->findChildren<QScrollArea *>()) {
            QWidget *content = scroll->widget();
            if (scroll->isVisibleTo(window) && content && content->height() > scroll->viewport()->height())
                saveScreenshot(content, name + QStringLiteral("-whole"));
        }
    }

    QString m_face;
    QStringList m_faults;
};

QTEST_MAIN(WindowLayoutsTest)
#include "tst_window_layouts.moc"
