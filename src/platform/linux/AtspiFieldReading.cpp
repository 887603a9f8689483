#include "platform/linux/AtspiFieldReading.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace qorvel {

using namespace AtspiCalls;

namespace {

// A field larger than this is not read: its copy would not be corrected in one piece anyway.
constexpr int kObjectLimit = 4000;
constexpr qint64 kCharacterLimit = 200000;
constexpr int kTimeLimitMs = 4000;
constexpr int kDepthLimit = 64;
constexpr char16_t kObjectReplacement = 0xFFFC;

// Inline objects of a paragraph's text, by role, where the application does not say how it lays an
// object out; any other embedded object is a block of its own.
bool isInlineRole(quint32 role)
{
    switch (role) {
    case ATSPI_ROLE_LINK: case ATSPI_ROLE_IMAGE: case ATSPI_ROLE_STATIC: case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_ICON: case ATSPI_ROLE_MATH: case ATSPI_ROLE_SUPERSCRIPT: case ATSPI_ROLE_SUBSCRIPT:
    case ATSPI_ROLE_MARK: case ATSPI_ROLE_CONTENT_INSERTION: case ATSPI_ROLE_CONTENT_DELETION:
        return true;
    default:
        return false;
    }
}

// What an object of a field's tree said about itself.
struct Node {
    quint32 role = ATSPI_ROLE_INVALID;
    quint64 states = 0;
    // Absent for an object without text.
    std::optional<QString> text;
    std::optional<AXTextRange> selection;
    // The caret of a selection it holds and cannot tell.
    std::optional<qint64> untoldSelectionCaret;
    QList<AtspiObjectRef> children;
    QHash<QString, QString> attributes;
    QString name;
    // The objects its text shows, one U+FFFC each, in the text's order.
    QList<AtspiObjectRef> embeddedObjects;
    // It stands in its parent's text (not a block of a container).
    bool embedded = false;
    bool read = false;
    // Text of its own that a tracked change took out, in characters: a word processor keeps it, marked,
    // while the document shows its changes; a copy leaves it out, as accepting the change would.
    QList<AXTextRange> deleted;
};

// A field's tree read level by level, every object of a level asked at once.
class TreeReading {
public:
    TreeReading(AtspiBusCalls &calls) : m_calls(calls), m_timeoutsBefore(calls.timedOut()) { m_timer.start(); }

    QHash<AtspiObjectRef, Node> nodes;

    bool withinBounds() const
    {
        return nodes.size() <= kObjectLimit && m_characters <= kCharacterLimit && m_timer.elapsed() <= kTimeLimitMs
            && m_calls.timedOut() == m_timeoutsBefore;
    }

    // Reads every object of the tree from `root` down; false when the field cannot be read whole.
    QCoro::Task<bool> readFrom(AtspiObjectRef root)
    {
        QList<AtspiObjectRef> level{root};
        for (int depth = 0; !level.isEmpty(); ++depth) {
            if (depth > kDepthLimit)
                co_return false;
            if (!co_await readLevel(level) || !withinBounds())
                co_return false;
            if (!co_await resolveEmbedded(level) || !withinBounds())
                co_return false;
            QList<AtspiObjectRef> next;
            for (const AtspiObjectRef &ref : level) {
                const Node &node = nodes[ref];
                if (node.role == ATSPI_ROLE_PASSWORD_TEXT)
                    co_return false;
                // What an opaque object holds is not the field's to change, nor is a comment's.
                if (node.embedded && (isOpaque(node) || isAnnotation(node)))
                    continue;
                for (const AtspiObjectRef &child : node.text ? node.embeddedObjects : node.children) {
                    if (nodes.contains(child))
                        continue;
                    nodes[child].embedded = node.text.has_value();
                    next.append(child);
                }
            }
            level = next;
        }
        co_return true;
    }

    // An object that stands in a text for something not to change there: an image, a formula, a
    // comment's anchor, an island of a line the user cannot edit (a mention, a widget). A block is
    // read whatever it says of itself (Firefox tells a list is not editable, and its items are).
    bool isOpaque(const Node &node) const
    {
        return node.role == ATSPI_ROLE_IMAGE || node.role == ATSPI_ROLE_ICON || node.role == ATSPI_ROLE_MATH
            || node.role == ATSPI_ROLE_COMMENT || (isInline(node) && !has(node.states, ATSPI_STATE_EDITABLE));
    }

    // A comment's anchor in a word processor's text (Writer's): the comment stands beside the document,
    // not in its text, and a copy leaves out both.
    static bool isAnnotation(const Node &node) { return node.role == ATSPI_ROLE_COMMENT && !node.text; }

    bool isInline(const Node &node) const
    {
        const QString display = node.attributes.value(QStringLiteral("display"));
        if (!display.isEmpty())
            return display.startsWith(QLatin1String("inline"));
        return isInlineRole(node.role);
    }

    // Finds the text each object's tracked changes took out, from its runs of text attributes: every
    // object's next run asked at once.
    QCoro::Task<bool> readDeletions()
    {
        QList<std::pair<AtspiObjectRef, qint64>> next;
        for (auto it = nodes.cbegin(); it != nodes.cend(); ++it)
            if (it->read && it->text && !it->text->isEmpty())
                next.append({it.key(), 0});
        while (!next.isEmpty()) {
            QList<DBusMessage *> asked;
            for (const auto &[ref, offset] : std::as_const(next)) {
                DBusMessage *run = withInts(call(ref, kText, "GetAttributeRun"), dbus_int32_t(offset));
                const dbus_bool_t includeDefaults = FALSE;
                if (run)
                    dbus_message_append_args(run, DBUS_TYPE_BOOLEAN, &includeDefaults, DBUS_TYPE_INVALID);
                asked << run;
            }
            const QList<AtspiBusReply> replies = co_await m_calls.all(asked);
            QList<std::pair<AtspiObjectRef, qint64>> after;
            for (qsizetype i = 0; i < next.size(); ++i) {
                const auto &[ref, offset] = next.at(i);
                QHash<QString, QString> attributes;
                const std::optional<AXTextRange> run = attributeRunOf(replies.at(i), &attributes);
                if (!run)
                    co_return false;
                Node &node = nodes[ref];
                const qint64 end = run->location + run->length;
                if (attributes.value(QStringLiteral("text-tracked-change")) == QLatin1String("deletion") && run->length > 0)
                    node.deleted.append(*run);
                if (end > offset && end < characters(*node.text))
                    after.append({ref, end});
            }
            if (!withinBounds())
                co_return false;
            next = after;
        }
        co_return true;
    }

private:
    QCoro::Task<bool> readLevel(const QList<AtspiObjectRef> &level)
    {
        constexpr int kQuestions = 8;
        QList<DBusMessage *> messages;
        for (const AtspiObjectRef &ref : level) {
            messages << call(ref, kAccessible, "GetRole") << call(ref, kAccessible, "GetState")
                     << withInts(call(ref, kText, "GetText"), 0, -1) << call(ref, kText, "GetNSelections")
                     << withInts(call(ref, kText, "GetSelection"), 0) << call(ref, kAccessible, "GetChildren")
                     << call(ref, kAccessible, "GetAttributes") << property(ref, kAccessible, "Name");
        }
        const QList<AtspiBusReply> replies = co_await m_calls.all(messages);
        // Selections past an astral character, read again at the caret below.
        QList<std::pair<AtspiObjectRef, AXTextRange>> pastAstral;
        for (qsizetype i = 0; i < level.size(); ++i) {
            const AtspiBusReply *reply = replies.constData() + i * kQuestions;
            const auto role = uint32Of(reply[0]);
            const auto states = statesOf(reply[1]);
            const auto children = childrenOf(reply[5]);
            if (!role || !states || !children)
                co_return false;
            Node &node = nodes[level.at(i)];
            node.read = true;
            node.role = *role;
            node.states = *states;
            node.text = reply[2].string();
            node.children = *children;
            node.attributes = attributesOf(reply[6]);
            node.name = variantString(reply[7]).value_or(QString());
            if (node.text) {
                m_characters += node.text->size();
                const std::optional<AXTextRange> range
                    = reply[3].int32().value_or(0) > 0 ? rangeOf(reply[4]) : std::nullopt;
                const bool astral = std::any_of(node.text->cbegin(), node.text->cend(),
                                                [](QChar ch) { return ch.isHighSurrogate(); });
                if (range && astral)
                    pastAstral.append({level.at(i), *range});
                else if (range && range->length > 0)
                    node.selection = range;
            }
        }
        if (!pastAstral.isEmpty()) {
            QList<DBusMessage *> carets;
            for (const auto &[ref, range] : pastAstral)
                carets << property(ref, kText, "CaretOffset");
            const QList<AtspiBusReply> answers = co_await m_calls.all(carets);
            for (qsizetype i = 0; i < pastAstral.size(); ++i) {
                const auto &[ref, range] = pastAstral.at(i);
                const qint64 caret = variantInt(answers.at(i)).value_or(-1);
                const std::optional<AXTextRange> read = selectionAtCaret(*nodes[ref].text, range, caret);
                if (read && read->length > 0)
                    nodes[ref].selection = read;
                else if (!read)
                    nodes[ref].untoldSelectionCaret = caret;
            }
        }
        co_return true;
    }

    // Which object each U+FFFC of a level's texts stands for: the object's children in order, where
    // they are as many (a browser may list its text runs among the children too); else its links in
    // order, each asked for the object it stands for.
    QCoro::Task<bool> resolveEmbedded(const QList<AtspiObjectRef> &level)
    {
        QList<std::pair<AtspiObjectRef, int>> asked;
        for (const AtspiObjectRef &ref : level) {
            Node &node = nodes[ref];
            if (!node.text)
                continue;
            const int count = int(node.text->count(QChar(kObjectReplacement)));
            if (count == node.children.size())
                node.embeddedObjects = node.children;
            else if (count > 0)
                asked.append({ref, count});
        }
        if (asked.isEmpty())
            co_return true;
        QList<DBusMessage *> links;
        for (const auto &[ref, count] : asked)
            for (int i = 0; i < count; ++i)
                links << withInts(call(ref, kHypertext, "GetLink"), i);
        const QList<AtspiBusReply> linkReplies = co_await m_calls.all(links);
        QList<DBusMessage *> objects;
        for (const AtspiBusReply &link : linkReplies) {
            const auto hyperlink = reference(link, false);
            objects << (hyperlink ? withInts(call(*hyperlink, kHyperlink, "GetObject"), 0) : nullptr);
        }
        const QList<AtspiBusReply> objectReplies = co_await m_calls.all(objects);
        qsizetype k = 0;
        for (const auto &[ref, count] : asked) {
            QList<AtspiObjectRef> embedded;
            for (int i = 0; i < count; ++i) {
                const auto object = reference(objectReplies.at(k++), false);
                if (!object || object->second == kNullPath)
                    co_return false;
                embedded.append(*object);
            }
            nodes[ref].embeddedObjects = embedded;
        }
        co_return true;
    }

    AtspiBusCalls &m_calls;
    const quint64 m_timeoutsBefore;
    QElapsedTimer m_timer;
    qint64 m_characters = 0;
};

// The pieces of a field, from its tree as read.
class PieceWriter {
public:
    PieceWriter(const TreeReading &tree, const std::function<AXElement(const AtspiObjectRef &)> &elementOf)
        : m_tree(tree), m_elementOf(elementOf)
    {
    }

    QList<AXTextPiece> pieces;

    void write(const AtspiObjectRef &ref)
    {
        const Node &node = m_tree.nodes.value(ref);
        if (node.text) {
            writeText(ref, node);
            return;
        }
        // A container of blocks: a word processor's document, a table, a cell.
        for (const AtspiObjectRef &child : node.children) {
            if (!m_tree.nodes.value(child).read)
                continue;
            addBreak();
            write(child);
        }
        addBreak();
    }

private:
    void addBreak()
    {
        if (pieces.isEmpty() || pieces.last().element.isNull())
            return;
        pieces.append(AXTextPiece{AXElement(), 0, QStringLiteral("\n"), false, std::nullopt});
    }

    void writeText(const AtspiObjectRef &ref, const Node &node)
    {
        const QString &all = *node.text;
        QString segment;
        qint64 segmentStart = 0;
        qint64 offset = 0; // in characters
        qsizetype embeddedAt = 0;
        auto flush = [&] {
            if (!segment.isEmpty())
                pieces.append(AXTextPiece{
                    m_elementOf(ref), segmentStart, segment, true, within(node.selection, segmentStart, offset),
                    node.untoldSelectionCaret && *node.untoldSelectionCaret >= segmentStart
                            && *node.untoldSelectionCaret <= offset
                        ? std::optional(*node.untoldSelectionCaret - segmentStart)
                        : std::nullopt});
            segment.clear();
        };
        for (qsizetype at = 0; at < all.size(); ++offset) {
            const qsizetype width = all.at(at).isHighSurrogate() && at + 1 < all.size() ? 2 : 1;
            const bool placeOfObject =
                all.at(at) == QChar(kObjectReplacement) && embeddedAt < node.embeddedObjects.size();
            // A comment's anchor stays a character of the text, which no change is made over.
            const bool object =
                placeOfObject && !TreeReading::isAnnotation(m_tree.nodes.value(node.embeddedObjects.at(embeddedAt)));
            embeddedAt += placeOfObject && !object ? 1 : 0;
            if (isDeleted(node, offset)) {
                // Not the field's text any more: left out, and what follows is a piece of its own.
                flush();
                embeddedAt += object ? 1 : 0;
            } else if (object) {
                flush();
                writeEmbedded(node.embeddedObjects.at(embeddedAt++));
                segmentStart = offset + 1;
            } else {
                if (segment.isEmpty())
                    segmentStart = offset;
                segment += all.mid(at, width);
            }
            at += width;
        }
        flush();
    }

    void writeEmbedded(const AtspiObjectRef &ref)
    {
        const Node &object = m_tree.nodes.value(ref);
        if (!object.read)
            return;
        if (m_tree.isOpaque(object)) {
            // What the copy shows of it: its text, or an image's name; of a comment, which stands beside
            // the text (a word processor shows its anchor, its window the comment), only its place.
            const QString shown = object.role == ATSPI_ROLE_COMMENT ? QString(QChar(kObjectReplacement))
                                : object.text && !object.text->contains(QChar(kObjectReplacement)) ? *object.text
                                                                                                   : object.name;
            pieces.append(AXTextPiece{m_elementOf(ref), 0, shown, false, std::nullopt});
            return;
        }
        if (m_tree.isInline(object)) {
            write(ref);
            return;
        }
        addBreak();
        write(ref);
        addBreak();
    }

    static bool isDeleted(const Node &node, qint64 offset)
    {
        return std::any_of(node.deleted.cbegin(), node.deleted.cend(), [offset](const AXTextRange &range) {
            return offset >= range.location && offset < range.location + range.length;
        });
    }

    // The part of `selection` within [from, to), counted from `from`.
    static std::optional<AXTextRange> within(const std::optional<AXTextRange> &selection, qint64 from, qint64 to)
    {
        if (!selection)
            return std::nullopt;
        const qint64 start = std::max(selection->location, from);
        const qint64 end = std::min(selection->location + selection->length, to);
        if (end <= start)
            return std::nullopt;
        return AXTextRange{start - from, end - start};
    }

    const TreeReading &m_tree;
    const std::function<AXElement(const AtspiObjectRef &)> &m_elementOf;
};

} // namespace

QCoro::Task<std::optional<AXFieldText>> AtspiFieldReading::field(AtspiObjectRef focus)
{
    // The element that Select All selects: the focus climbed while its parent is editable; in a word
    // processor's document, Select All in a table selects the cell first.
    AtspiObjectRef node = focus;
    std::optional<AtspiObjectRef> cell;
    quint32 rootRole = ATSPI_ROLE_INVALID;
    for (int step = 0; step < kDepthLimit; ++step) {
        const QList<AtspiBusReply> here = co_await m_calls.all(
            batch(call(node, kAccessible, "GetRole"), property(node, kAccessible, "Parent")));
        const auto role = uint32Of(here.at(0));
        if (!role || *role == ATSPI_ROLE_PASSWORD_TEXT)
            co_return std::nullopt;
        rootRole = *role;
        if (*role == ATSPI_ROLE_TABLE_CELL && !cell)
            cell = node;
        const auto parent = reference(here.at(1), true);
        if (!parent || parent->second == kNullPath)
            break;
        const auto states = statesOf(co_await m_calls.one(call(*parent, kAccessible, "GetState")));
        if (!states || !has(*states, ATSPI_STATE_EDITABLE))
            break;
        node = *parent;
    }
    const bool document = rootRole == ATSPI_ROLE_DOCUMENT_TEXT;
    const AtspiObjectRef root = document && cell ? *cell : node;

    TreeReading tree(m_calls);
    if (!co_await tree.readFrom(root))
        co_return std::nullopt;
    std::optional<AtspiTrackedChanges::State> tracked;
    if (document)
        tracked = co_await m_trackedChanges.of(node);
    if (tracked && tracked->held && !co_await tree.readDeletions())
        co_return std::nullopt;
    PieceWriter writer(tree, m_elementOf);
    writer.write(root);
    AXFieldText field{std::move(writer.pieces), document, {}, {},
                      tracked ? std::optional<bool>(tracked->recorded) : std::nullopt,
                      tracked ? std::optional<bool>(tracked->held) : std::nullopt};
    const Node &rootNode = tree.nodes.value(root);
    field.domClassList = rootNode.attributes.value(QStringLiteral("class")).split(u' ', Qt::SkipEmptyParts);
    field.domTagName = rootNode.attributes.value(QStringLiteral("tag"));
    field.declaredTextbox = rootNode.role == ATSPI_ROLE_ENTRY
                         || rootNode.attributes.value(QStringLiteral("xml-roles")).split(u' ').contains(QStringLiteral("textbox"));
    while (!field.pieces.isEmpty() && field.pieces.last().element.isNull())
        field.pieces.removeLast();
    co_return field;
}

QCoro::Task<std::optional<bool>> AtspiFieldReading::readsAs(AtspiObjectRef object, AXTextRange range,
                                                            QString expected, std::optional<qint64> length,
                                                            qint64 *count)
{
    const QList<AtspiBusReply> replies = co_await m_calls.all(
        batch(property(object, kText, "CharacterCount"),
         withInts(call(object, kText, "GetText"), dbus_int32_t(range.location), dbus_int32_t(range.location + range.length))));
    const qint32 characters = variantInt(replies.at(0)).value_or(-1);
    const auto text = replies.at(1).string();
    if (characters < 0 || !text)
        co_return std::nullopt;
    if (count)
        *count = characters;
    co_return (!length || *length == characters)
        && text->normalized(QString::NormalizationForm_C) == expected.normalized(QString::NormalizationForm_C);
}

QCoro::Task<std::optional<AXTextRange>> AtspiFieldReading::selection(AtspiObjectRef object)
{
    const QList<AtspiBusReply> replies = co_await m_calls.all(
        batch(call(object, kText, "GetNSelections"), withInts(call(object, kText, "GetSelection"), 0),
              property(object, kText, "CaretOffset"), withInts(call(object, kText, "GetText"), 0, -1)));
    const auto count = replies.at(0).int32();
    if (!count)
        co_return std::nullopt;
    // A caret is counted as the text is.
    if (*count <= 0)
        co_return AXTextRange{std::max<qint64>(variantInt(replies.at(2)).value_or(0), 0), 0};
    const std::optional<AXTextRange> reported = rangeOf(replies.at(1));
    const std::optional<QString> text = replies.at(3).string();
    const std::optional<qint32> caret = variantInt(replies.at(2));
    if (!reported || !text || !caret)
        co_return reported;
    const std::optional<AXTextRange> read = selectionAtCaret(*text, *reported, *caret);
    // A selection that cannot be told reaches from its anchor, where a range or caret was asked for last
    // (the application sets both ends of a range in one step, and keys extend one from the caret), to
    // the caret.
    if (!read && m_anchor && m_anchor->first == object)
        co_return AXTextRange{std::min<qint64>(m_anchor->second, *caret), std::abs(*caret - m_anchor->second)};
    co_return read;
}

QCoro::Task<bool> AtspiFieldReading::askSelection(AtspiObjectRef object, qint64 start, qint64 end)
{
    if (end == start) {
        const AtspiBusReply caret = co_await m_calls.one(withInts(call(object, kText, "SetCaretOffset"), dbus_int32_t(start)));
        co_return caret.boolean().value_or(false);
    }
    // The range in one step, as the document's one selection, whatever this object holds now: an editor
    // takes the browser's selection into its own model on each change of it (some only so often, Slate),
    // so a caret asked for first is the one it would hold; and Firefox adds a second range beside a caret
    // for AddSelection.
    const AtspiBusReply set = co_await m_calls.one(
        withInts(call(object, kText, "SetSelection"), 0, dbus_int32_t(start), dbus_int32_t(end)));
    co_return set.boolean().value_or(false);
}

QCoro::Task<bool> AtspiFieldReading::select(AtspiObjectRef object, AXTextRange range)
{
    m_anchor.reset();
    const bool asked = co_await askSelection(object, range.location, range.location + range.length);
    if (asked)
        m_anchor.emplace(object, range.location);
    co_return asked;
}

QCoro::Task<std::optional<AXTextRun>> AtspiFieldReading::run(AtspiObjectRef object, qint64 offset)
{
    // What a change must keep: not a word's spelling mark, its language or the paragraph's layout, nor
    // its background, which editors paint while the caret is in a link or a mention.
    static const QSet<QString> formatting{
        QStringLiteral("weight"), QStringLiteral("font-weight"), QStringLiteral("style"), QStringLiteral("font-style"),
        QStringLiteral("underline"), QStringLiteral("text-underline-style"), QStringLiteral("strikethrough"),
        QStringLiteral("text-line-through-style"), QStringLiteral("fg-color"), QStringLiteral("color"),
        QStringLiteral("family-name"), QStringLiteral("font-family"), QStringLiteral("size"),
        QStringLiteral("font-size"), QStringLiteral("text-position"), QStringLiteral("vertical-align"),
        QStringLiteral("variant")};
    DBusMessage *message = withInts(call(object, kText, "GetAttributeRun"), dbus_int32_t(offset));
    const dbus_bool_t includeDefaults = FALSE;
    if (message)
        dbus_message_append_args(message, DBUS_TYPE_BOOLEAN, &includeDefaults, DBUS_TYPE_INVALID);
    const AtspiBusReply reply = co_await m_calls.one(message);
    QHash<QString, QString> attributes;
    const std::optional<AXTextRange> range = attributeRunOf(reply, &attributes);
    if (!range)
        co_return std::nullopt;
    AXTextRun run{*range, {}};
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        if (formatting.contains(it.key()))
            run.formatting.insert(it.key(), it.value());
    co_return run;
}

} // namespace qorvel
