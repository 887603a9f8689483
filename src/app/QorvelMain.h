#pragma once

#include "shell/AppDelegate.h"

#include <functional>

class QApplication;

namespace qorvel::QorvelApp {

// Runs the application on `app` with the running build's collaborators until it quits.
int run(QApplication &app);

// The whole program: the application object, `prepare`, `run`, then `finish`. `adjust` may replace
// collaborators before the delegate is built (a test build swaps the correction provider this way).
int main(int argc, char **argv, const std::function<void(AppDelegate::Dependencies &)> &adjust = {});

} // namespace qorvel::QorvelApp
