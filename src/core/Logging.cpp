#include "core/Logging.h"

#include "core/MainBundle.h"

#include <QHash>
#include <QMutex>

#include <memory>

namespace qorvel {

const QLoggingCategory &logCategory(const char *category)
{
    static QMutex mutex;
    // QLoggingCategory keeps the name pointer, so names and categories live for the process.
    static QHash<QByteArray, std::shared_ptr<std::pair<QByteArray, std::unique_ptr<QLoggingCategory>>>> categories;
    QMutexLocker lock(&mutex);
    const QByteArray key(category);
    auto it = categories.find(key);
    if (it == categories.end()) {
        auto entry = std::make_shared<std::pair<QByteArray, std::unique_ptr<QLoggingCategory>>>();
        const QString bundle = MainBundle::shared().bundleIdentifier().value_or(QStringLiteral(QORVEL_PRODUCTION_BUNDLE_ID));
        entry->first = bundle.toUtf8() + '.' + key;
        entry->second = std::make_unique<QLoggingCategory>(entry->first.constData());
        it = categories.insert(key, entry);
    }
    return *it.value()->second;
}

} // namespace qorvel
