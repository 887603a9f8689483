#include "accounts/QorvelAuthenticatorCode.h"

#include <algorithm>

namespace qorvel {

std::optional<QString> QorvelAuthenticatorCode::normalized(const QString &typed)
{
    const QString code = typed.trimmed();
    const QByteArray bytes = code.toUtf8();
    // Byte-wise, so digits of other scripts are refused.
    if (bytes.size() != 6 || !std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return code;
}

} // namespace qorvel
