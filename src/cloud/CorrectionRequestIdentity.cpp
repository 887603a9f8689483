#include "cloud/CorrectionRequestIdentity.h"

#include "platform/SecureRandom.h"

#include <QUuid>

namespace qorvel {

CorrectionRequestIdentity CorrectionRequestIdentity::make(SecureRandom &random)
{
    const std::optional<QByteArray> bytes = random.bytes(32);
    if (!bytes || bytes->size() != 32)
        throw CorrectionRequestIdentityError();
    const QByteArray key = bytes->toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return {QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(), QString::fromLatin1(key)};
}

} // namespace qorvel
