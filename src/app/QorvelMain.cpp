#include "app/QorvelMain.h"

#include "shell/QorvelApp.h"

#include <QApplication>

namespace qorvel::QorvelApp {

int run(QApplication &app) { return run(app, AppDelegate::Dependencies::system()); }

int main(int argc, char **argv, const std::function<void(AppDelegate::Dependencies &)> &adjust)
{
    QApplication app(argc, argv);
    prepare(app);
    AppDelegate::Dependencies dependencies = AppDelegate::Dependencies::system();
    if (adjust)
        adjust(dependencies);
    const int status = run(app, std::move(dependencies));
    finish();
    return status;
}

} // namespace qorvel::QorvelApp
