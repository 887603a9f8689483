#include "platform/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

namespace qorvel {

namespace {

// The text types of another program's selection, as a copy offers them.
const QStringList textTypes{QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain")};

// PRIMARY through Qt's clipboard in its Selection mode. Terminals paste it on Shift+Insert, a key none
// passes to its program: the text engine offers a correction here for them, and gives the terminal's
// selection back afterwards. A terminal's selection is text, so only its text is kept: put back, it
// offers the same text again. Qt counts every change of owner, ours included, through `changed`.
class QtPrimarySelectionPasteboard final : public Pasteboard {
public:
    explicit QtPrimarySelectionPasteboard(QObject *parent) : Pasteboard(parent)
    {
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
            if (mode != QClipboard::Selection)
                return;
            ++m_changeCount;
            Q_EMIT changed();
        });
    }

    qint64 changeCount() const override { return m_changeCount; }

    QStringList types() override
    {
        const QMimeData *mime = current();
        if (!mime)
            return {};
        if (QGuiApplication::clipboard()->ownsSelection())
            return mime->formats();
        return mime->hasText() ? textTypes : QStringList{};
    }

    std::optional<QByteArray> data(const QString &type) override
    {
        const QMimeData *mime = current();
        if (!mime)
            return std::nullopt;
        if (QGuiApplication::clipboard()->ownsSelection())
            return mime->hasFormat(type) ? std::optional<QByteArray>(mime->data(type)) : std::nullopt;
        if (textTypes.contains(type) && mime->hasText())
            return mime->text().toUtf8();
        return std::nullopt;
    }

    std::optional<QString> string() override
    {
        const QMimeData *mime = current();
        if (!mime || !mime->hasText())
            return std::nullopt;
        return mime->text();
    }

    std::optional<QString> focusedSelection() override { return Pasteboard::system().focusedSelection(); }

    void clear() override { QGuiApplication::clipboard()->clear(QClipboard::Selection); }

    void write(const PasteboardValues &values) override
    {
        auto *mime = new QMimeData;
        for (const auto &[type, bytes] : values)
            mime->setData(type, bytes);
        QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Selection);
    }

private:
    static const QMimeData *current()
    {
        QClipboard *clipboard = QGuiApplication::clipboard();
        return clipboard->supportsSelection() ? clipboard->mimeData(QClipboard::Selection) : nullptr;
    }

    qint64 m_changeCount = 0;
};

} // namespace

Pasteboard &Pasteboard::primarySelection()
{
    static QPointer<QtPrimarySelectionPasteboard> pasteboard;
    if (!pasteboard)
        pasteboard = new QtPrimarySelectionPasteboard(qGuiApp); // lives as long as the application
    return *pasteboard;
}

} // namespace qorvel
