#include "platform/Pasteboard.h"

namespace qorvel {

QCoro::Task<Pasteboard::TypesAndText> Pasteboard::readTypesAndText()
{
    TypesAndText item;
    item.types = co_await readTypes();
    item.text = co_await readString();
    co_return item;
}

QCoro::Task<QStringList> Pasteboard::readTypes()
{
    const std::optional<QStringList> listed = co_await readListedTypes();
    co_return listed.value_or(QStringList());
}

QCoro::Task<std::optional<QByteArray>> Pasteboard::readData(QString type)
{
    // Named, not a braced temporary of the await: GCC 12 rejects that.
    const QStringList types{type};
    const PasteboardReading reading = co_await readValues(types);
    if (reading.values.isEmpty())
        co_return std::nullopt;
    co_return reading.values.first().second;
}

} // namespace qorvel
