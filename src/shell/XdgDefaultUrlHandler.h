#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace qorvel {

// Makes an installed desktop entry the default handler of a URL scheme (xdg-mime default).
namespace XdgDefaultUrlHandler {

// `completion` receives none on success, else why it failed. Runs asynchronously.
void setDefault(const QString &desktopFileID, const QString &scheme,
                std::function<void(std::optional<QString> error)> completion);

// A scheme as URLs spell it: a letter, then letters, digits, "+", "-" or ".".
bool isValidScheme(const QString &scheme);

} // namespace XdgDefaultUrlHandler

} // namespace qorvel
