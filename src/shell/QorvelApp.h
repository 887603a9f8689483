#pragma once

#include "shell/AppDelegate.h"

#include <functional>

class QApplication;

namespace qorvel {

// The application: one running instance per user and build, the early splash, then the delegate's
// life cycle on the Qt event loop.
namespace QorvelApp {

// Runs the application on `app` until it quits; returns the exit code. A start while another
// instance runs hands it the URLs given as arguments (or asks it to open again) and returns 0.
int run(QApplication &app);
int run(QApplication &app, AppDelegate::Dependencies dependencies);

// The whole program: the application object, `prepare`, `run`, then `finish`. `adjust` may replace
// collaborators before the delegate is built (a test build swaps the correction provider this way).
int main(int argc, char **argv, const std::function<void(AppDelegate::Dependencies &)> &adjust = {});

// Names the application after the running build, opens its preferences file, keeps it alive without
// windows and ends its loop cleanly on SIGINT and SIGTERM.
void prepare(QApplication &app);
// Ends what still waits and writes the last diagnostic records; after `run`, before exiting.
void finish();

} // namespace QorvelApp

} // namespace qorvel
