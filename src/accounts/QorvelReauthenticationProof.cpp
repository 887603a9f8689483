#include "accounts/QorvelReauthenticationProof.h"

#include <algorithm>

namespace qorvel {

bool QorvelReauthenticationProof::isValid(const QString &proof)
{
    const QByteArray bytes = proof.toUtf8();
    return bytes.size() == 43 && std::all_of(bytes.cbegin(), bytes.cend(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
           });
}

} // namespace qorvel
