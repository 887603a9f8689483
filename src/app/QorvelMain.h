#pragma once

#include "shell/AppDelegate.h"

#include <functional>

class QApplication;

namespace qorvel::QorvelApp {

// Names the application after the running build, opens its preferences file, keeps it alive without
// windows and ends its loop cleanly on SIGINT and SIGTERM.
void prepare(QApplication &app);
// Ends what still waits and writes the last diagnostic records; after `run`, before exiting.
void finish();

// Runs the application on `app` with the running build's collaborators until it quits.
int run(QApplication &app);

// The whole program: the application object, `prepare`, `run`, then `finish`. `adjust` may replace
// collaborators before the delegate is built (a test build swaps the correction provider this way).
int main(int argc, char **argv, const std::function<void(AppDelegate::Dependencies &)> &adjust = {});

} // namespace qorvel::QorvelApp
