#include "shell/InstanceMessage.h"

#include "foundation/QorvelRuntimeConfiguration.h"

#include <QStringDecoder>
#include <QUrl>

namespace qorvel {

namespace {

const QByteArray reopenLine = QByteArrayLiteral("reopen");
const QByteArray openURLPrefix = QByteArrayLiteral("open-url ");

bool hasControlCharacters(const QString &text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
            || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    }
    return false;
}

} // namespace

std::optional<InstanceMessage> InstanceMessage::openURL(const QString &text)
{
    if (!isForwardableURL(text))
        return std::nullopt;
    return InstanceMessage{Kind::openURL, text};
}

bool InstanceMessage::isForwardableURL(const QString &text)
{
    if (text.isEmpty() || text.size() > maximumBytes - openURLPrefix.size() - 1 || hasControlCharacters(text))
        return false;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QorvelRuntimeConfiguration::productionLinkScheme()
        || scheme == QorvelRuntimeConfiguration::vpsLinkScheme();
}

QByteArray InstanceMessage::encode() const
{
    if (kind == Kind::reopen)
        return reopenLine + '\n';
    return openURLPrefix + url.toUtf8() + '\n';
}

std::optional<InstanceMessage> InstanceMessage::decode(const QByteArray &bytes)
{
    if (bytes.size() > maximumBytes || !bytes.endsWith('\n'))
        return std::nullopt;
    const QByteArray line = bytes.chopped(1);
    if (line.contains('\n'))
        return std::nullopt;
    if (line == reopenLine)
        return reopen();
    if (!line.startsWith(openURLPrefix))
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(line.mid(openURLPrefix.size()));
    if (decoder.hasError())
        return std::nullopt;
    return openURL(text);
}

} // namespace qorvel
