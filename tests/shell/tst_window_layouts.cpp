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
#include "model/KeyboardPreferenceKeys.h"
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

QString suffix(const QString &family)
{
    QString name = family.section(QLatin1Char(' '), 0, 0).toLower();
    const qreal scale = QGuiApplication::primaryScreen()->devicePixelRatio();
    if (!qFuzzyCompare(scale, 1.0))
        name += QStringLiteral("-%1").arg(qRound(scale * 100));
    return name;
}

// Lays `window` out as shown, then checks it and keeps its picture.
void check(QWidget *window, const QString &name, QStringList &faults)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    for (const QString &fault : LayoutFit::faults(window))
        faults.append(name + QStringLiteral(": ") + fault);
    saveScreenshot(window, name);
    // What a scroll area holds beyond its view, whole, for review.
    for (QScrollArea *scroll : window->findChildren<QScrollArea *>()) {
        QWidget *content = scroll->widget();
        if (scroll->isVisibleTo(window) && content && content->height() > scroll->viewport()->height())
            saveScreenshot(content, name + QStringLiteral("-whole"));
    }
}

} // namespace

class WindowLayoutsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void faces_available()
    {
        for (const QString &family : faces)
            QVERIFY2(QFontInfo(QFont(family)).family() == family, qPrintable(family + QStringLiteral(" is not installed")));
    }

    void onboarding_data()
    {
        QTest::addColumn<QString>("family");
        for (const QString &family : faces)
            QTest::newRow(qPrintable(family)) << family;
    }
    void onboarding()
    {
        QFETCH(QString, family);
        useFace(family);
        QStringList faults;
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
                              QStringLiteral("onboarding-%1-%2-%3-%4")
                                  .arg(step.rawValue())
                                  .arg(signedIn ? QStringLiteral("connected") : QStringLiteral("first-run"), layout,
                                       suffix(family)),
                              faults);
                    view->pages()->goForward();
                }
            }
        }

        // States the walk above does not reach: the second shortcut opened, and a practice succeeded.
        OnboardingViewFixture f;
        f.defaults.setString(QString(KeyboardPreferenceKeys::correctionTriggerPreference),
                             QStringLiteral(R"({"kind":"keyDown","keyCode":97,"title":"F6"})"));
        auto view = f.view();
        view->resize(780, 620);
        view->show();
        for (int i = 0; i < 3; ++i)
            view->pages()->goForward();
        view->findChild<QPushButton *>(QStringLiteral("secondShortcutDisclosure"))->click();
        check(view.get(), QStringLiteral("onboarding-3-second-shortcut-") + suffix(family), faults);
        view->pages()->goForward();
        ApplicationEvent press;
        press.key = {KeyEventType::keyDown, 97, 0, false, {}};
        QVERIFY(f.events.deliver(press));
        check(view.get(), QStringLiteral("onboarding-4-succeeded-") + suffix(family), faults);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void settings_data() { onboarding_data(); }
    void settings()
    {
        QFETCH(QString, family);
        useFace(family);
        QStringList faults;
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
                      QStringLiteral("settings-%1-%2-%3")
                          .arg(view.tabs()->tabText(index).toLower(), state, suffix(family)),
                      faults);
            }
            if (signedIn) {
                w.presentation.show();
                check(&view, QStringLiteral("settings-credit-packs-") + suffix(family), faults);
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void popover_data() { onboarding_data(); }
    void popover()
    {
        QFETCH(QString, family);
        useFace(family);
        QStringList faults;
        for (const auto &[state, credits] : {std::pair{"signed-out", -1.0}, {"signed-in", 7.5}, {"low-credit", 0.05}}) {
            UserDefaults defaults;
            FakeReachability reachability;
            ConnectivityService connectivity(reachability);
            ScriptedCloudService cloud;
            const bool signedIn = credits >= 0;
            QorvelAuthService auth(signedIn ? signedInAccount(QStringLiteral("ada@example.com"))
                                            : QorvelAuthService::Dependencies{});
            if (signedIn)
                cloud.setAccount(QorvelCloudAccount{credits, 0, credits});
            MenuBarView view(cloud, connectivity, auth, defaults, MenuBarView::Hooks{[] { return true; }, {}}, [] {},
                             [] {});
            view.show();
            check(&view, QStringLiteral("popover-%1-%2").arg(QLatin1String(state), suffix(family)), faults);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void loadingWindow_data() { onboarding_data(); }
    void loadingWindow()
    {
        QFETCH(QString, family);
        useFace(family);
        QStringList faults;
        VirtualTime time;
        ScriptedCloudService cloud;
        QorvelAuthService auth(signedInAccount(QStringLiteral("ada@example.com")));
        FakeInputPermission permission;
        permission.currentBlocker = InputPermissionBlocker::waylandSession;
        StartupLoadingView view(cloud, auth, [] {}, permission, time);
        view.show();
        check(&view, QStringLiteral("startup-loading-permission-missing-") + suffix(family), faults);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(WindowLayoutsTest)
#include "tst_window_layouts.moc"
