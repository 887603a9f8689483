#include "platform/linux/AtspiFieldText.h"

#include <QElapsedTimer>

namespace qorvel {

namespace {

// A field larger than this is not read: its copy would not be corrected in one piece anyway.
constexpr int kObjectLimit = 4000;
constexpr qint64 kCharacterLimit = 200000;
constexpr int kTimeLimitMs = 4000;
constexpr int kDepthLimit = 64;
constexpr char16_t kObjectReplacement = 0xFFFC;

class UnrefLater {
public:
    explicit UnrefLater(gpointer object) : m_object(object) {}
    ~UnrefLater()
    {
        if (m_object)
            g_object_unref(m_object);
    }
    UnrefLater(const UnrefLater &) = delete;
    UnrefLater &operator=(const UnrefLater &) = delete;

private:
    gpointer m_object;
};

AXElement keep(AtspiAccessible *accessible)
{
    return wrapAccessible(static_cast<AtspiAccessible *>(g_object_ref(accessible)));
}

// Inline objects of a paragraph's text; any other embedded object is a block of its own.
bool isInline(AtspiRole role)
{
    return role == ATSPI_ROLE_LINK || role == ATSPI_ROLE_IMAGE || role == ATSPI_ROLE_STATIC || role == ATSPI_ROLE_LABEL
        || role == ATSPI_ROLE_ICON || role == ATSPI_ROLE_MATH || role == ATSPI_ROLE_SUPERSCRIPT
        || role == ATSPI_ROLE_SUBSCRIPT || role == ATSPI_ROLE_MARK || role == ATSPI_ROLE_CONTENT_INSERTION
        || role == ATSPI_ROLE_CONTENT_DELETION;
}

// Objects that stand in a text for something that is not text to change there: a browser shows an
// image as its name.
bool isOpaque(AtspiRole role)
{
    return role == ATSPI_ROLE_IMAGE || role == ATSPI_ROLE_STATIC || role == ATSPI_ROLE_LABEL || role == ATSPI_ROLE_ICON
        || role == ATSPI_ROLE_MATH;
}

bool hasState(AtspiAccessible *accessible, AtspiStateType state, AtspiCallClock &calls)
{
    AtspiStateSet *states = calls.timed([&] { return atspi_accessible_get_state_set(accessible); });
    if (!states)
        return false;
    const bool contains = atspi_state_set_contains(states, state);
    g_object_unref(states);
    return contains;
}

// The characters [start, end) of `text` (end -1: to its end); none where the call fails.
std::optional<QString> textBetween(AtspiText *text, int start, int end, AtspiCallClock &calls)
{
    GErrorHolder error;
    gchar *utf8 = calls.timed([&] { return atspi_text_get_text(text, start, end, error.out()); }, &error);
    std::optional<QString> read;
    if (!error.failed())
        read = QString::fromUtf8(utf8);
    g_free(utf8);
    return read;
}

// The same of an object, where it has text.
std::optional<QString> textBetween(AtspiAccessible *accessible, int start, int end, AtspiCallClock &calls)
{
    AtspiText *text = accessible ? atspi_accessible_get_text_iface(accessible) : nullptr;
    if (!text)
        return std::nullopt;
    const UnrefLater release(text);
    return textBetween(text, start, end, calls);
}

class FieldReader {
public:
    explicit FieldReader(AtspiCallClock &calls) : m_calls(calls), m_timeoutsBefore(calls.timedOut())
    {
        m_timer.start();
    }

    bool failed() const { return m_failed; }
    QList<AXTextPiece> takePieces() { return std::move(m_pieces); }

    void read(AtspiAccessible *accessible, int depth)
    {
        if (!withinBounds(depth))
            return;
        const AtspiRole role = roleOf(accessible);
        if (role == ATSPI_ROLE_PASSWORD_TEXT || role == ATSPI_ROLE_INVALID) {
            m_failed = true;
            return;
        }
        if (AtspiText *text = atspi_accessible_get_text_iface(accessible)) {
            readText(accessible, text, depth);
            g_object_unref(text);
            return;
        }
        // A container of blocks: a word processor's document, a table, a cell.
        GErrorHolder countError;
        const int count =
            m_calls.timed([&] { return atspi_accessible_get_child_count(accessible, countError.out()); }, &countError);
        for (int i = 0; i < count && !countError.failed() && !m_failed; ++i) {
            GErrorHolder error;
            AtspiAccessible *child =
                m_calls.timed([&] { return atspi_accessible_get_child_at_index(accessible, i, error.out()); }, &error);
            if (!child)
                continue;
            const UnrefLater release(child);
            addBreak();
            read(child, depth + 1);
        }
        addBreak();
    }

private:
    bool withinBounds(int depth)
    {
        if (++m_objects > kObjectLimit || m_characters > kCharacterLimit || depth > kDepthLimit
            || m_timer.elapsed() > kTimeLimitMs || m_calls.timedOut() != m_timeoutsBefore)
            m_failed = true;
        return !m_failed;
    }

    AtspiRole roleOf(AtspiAccessible *accessible)
    {
        GErrorHolder error;
        const AtspiRole role = m_calls.timed([&] { return atspi_accessible_get_role(accessible, error.out()); }, &error);
        return error.failed() ? ATSPI_ROLE_INVALID : role;
    }

    void addBreak()
    {
        if (m_pieces.isEmpty() || m_pieces.last().element.isNull())
            return;
        m_pieces.append(AXTextPiece{AXElement(), 0, QStringLiteral("\n"), false, std::nullopt});
    }

    void readText(AtspiAccessible *accessible, AtspiText *text, int depth)
    {
        const std::optional<QString> read = textBetween(text, 0, -1, m_calls);
        if (!read) {
            m_failed = true;
            return;
        }
        const QString &all = *read;
        m_characters += all.size();
        std::optional<AXTextRange> selection = accessibleSelection(accessible, m_calls);
        if (selection && selection->length == 0)
            selection.reset();
        AtspiHypertext *hypertext = all.contains(QChar(kObjectReplacement))
                                        ? atspi_accessible_get_hypertext_iface(accessible)
                                        : nullptr;
        const UnrefLater releaseHypertext(hypertext);

        QString segment;
        qint64 segmentStart = 0;
        qint64 offset = 0; // in characters
        auto flush = [&] {
            if (!segment.isEmpty())
                m_pieces.append(AXTextPiece{keep(accessible), segmentStart, segment, true,
                                            within(selection, segmentStart, offset)});
            segment.clear();
        };
        for (qsizetype at = 0; at < all.size(); ++offset) {
            const qsizetype width = all.at(at).isHighSurrogate() && at + 1 < all.size() ? 2 : 1;
            if (all.at(at) == QChar(kObjectReplacement) && hypertext) {
                flush();
                readEmbedded(hypertext, offset, depth);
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

    // The object that stands at `offset` of a text, where the text shows it as one character.
    void readEmbedded(AtspiHypertext *hypertext, qint64 offset, int depth)
    {
        GErrorHolder indexError;
        const int index = m_calls.timed(
            [&] { return atspi_hypertext_get_link_index(hypertext, int(offset), indexError.out()); }, &indexError);
        GErrorHolder linkError;
        AtspiHyperlink *link =
            index < 0 || indexError.failed()
                ? nullptr
                : m_calls.timed([&] { return atspi_hypertext_get_link(hypertext, index, linkError.out()); }, &linkError);
        const UnrefLater releaseLink(link);
        GErrorHolder objectError;
        AtspiAccessible *object =
            link ? m_calls.timed([&] { return atspi_hyperlink_get_object(link, 0, objectError.out()); }, &objectError)
                 : nullptr;
        if (!object) {
            m_failed = true;
            return;
        }
        const UnrefLater releaseObject(object);
        const AtspiRole role = roleOf(object);
        if (isOpaque(role)) {
            m_pieces.append(AXTextPiece{keep(object), 0, nameOf(object), false, std::nullopt});
            return;
        }
        if (isInline(role)) {
            read(object, depth + 1);
            return;
        }
        addBreak();
        read(object, depth + 1);
        addBreak();
    }

    QString nameOf(AtspiAccessible *object)
    {
        GErrorHolder error;
        gchar *name = m_calls.timed([&] { return atspi_accessible_get_name(object, error.out()); }, &error);
        const QString result = QString::fromUtf8(name);
        g_free(name);
        return result;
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

    AtspiCallClock &m_calls;
    const quint64 m_timeoutsBefore;
    QElapsedTimer m_timer;
    int m_objects = 0;
    qint64 m_characters = 0;
    bool m_failed = false;
    QList<AXTextPiece> m_pieces;
};

// The element that Select All selects: the focus climbed while its parent is editable; in a word
// processor's document, Select All in a table selects the cell first.
AtspiAccessible *fieldRoot(AtspiAccessible *focused, AtspiCallClock &calls, bool *document)
{
    AtspiAccessible *node = static_cast<AtspiAccessible *>(g_object_ref(focused));
    AtspiAccessible *cell = nullptr;
    for (int step = 0; step < kDepthLimit; ++step) {
        GErrorHolder roleError;
        const AtspiRole role = calls.timed([&] { return atspi_accessible_get_role(node, roleError.out()); }, &roleError);
        if (role == ATSPI_ROLE_TABLE_CELL && !cell)
            cell = static_cast<AtspiAccessible *>(g_object_ref(node));
        GErrorHolder error;
        AtspiAccessible *parent = calls.timed([&] { return atspi_accessible_get_parent(node, error.out()); }, &error);
        if (!parent || !hasState(parent, ATSPI_STATE_EDITABLE, calls)) {
            if (parent)
                g_object_unref(parent);
            break;
        }
        g_object_unref(node);
        node = parent;
    }
    GErrorHolder error;
    *document =
        calls.timed([&] { return atspi_accessible_get_role(node, error.out()); }, &error) == ATSPI_ROLE_DOCUMENT_TEXT;
    if (*document && cell) {
        g_object_unref(node);
        return cell;
    }
    if (cell)
        g_object_unref(cell);
    return node;
}

} // namespace

std::optional<AXFieldText> readFieldText(AtspiAccessible *focused, AtspiCallClock &calls)
{
    if (!focused)
        return std::nullopt;
    bool document = false;
    AtspiAccessible *root = fieldRoot(focused, calls, &document);
    const UnrefLater release(root);
    FieldReader reader(calls);
    reader.read(root, 0);
    if (reader.failed())
        return std::nullopt;
    AXFieldText field{reader.takePieces(), document};
    while (!field.pieces.isEmpty() && field.pieces.last().element.isNull())
        field.pieces.removeLast();
    return field;
}

bool selectAccessibleText(AtspiAccessible *accessible, AXTextRange range, AtspiCallClock &calls)
{
    AtspiText *text = accessible ? atspi_accessible_get_text_iface(accessible) : nullptr;
    if (!text)
        return false;
    const UnrefLater release(text);
    const int start = int(range.location);
    const int end = int(range.location + range.length);
    GErrorHolder caretError;
    bool done = calls.timed([&] { return atspi_text_set_caret_offset(text, start, caretError.out()); }, &caretError)
             && !caretError.failed();
    if (!done || range.length == 0)
        return done;
    GErrorHolder countError;
    const int count = calls.timed([&] { return atspi_text_get_n_selections(text, countError.out()); }, &countError);
    GErrorHolder error;
    done = count > 0
               ? calls.timed([&] { return atspi_text_set_selection(text, 0, start, end, error.out()); }, &error)
               : calls.timed([&] { return atspi_text_add_selection(text, start, end, error.out()); }, &error);
    return done && !error.failed();
}

namespace {

// Whether the character before `offset` has the same formatting as the one at it: text inserted there
// takes that formatting either way.
bool startsInsideRun(AtspiAccessible *accessible, int offset, AtspiCallClock &calls)
{
    AtspiText *text = offset > 0 ? atspi_accessible_get_text_iface(accessible) : nullptr;
    if (!text)
        return false;
    const UnrefLater release(text);
    gint runStart = offset;
    gint runEnd = offset;
    GErrorHolder error;
    GHashTable *attributes = calls.timed(
        [&] { return atspi_text_get_attribute_run(text, offset, FALSE, &runStart, &runEnd, error.out()); }, &error);
    if (attributes)
        g_hash_table_unref(attributes);
    return !error.failed() && runStart < offset;
}

} // namespace

bool replaceAccessibleText(AtspiAccessible *accessible, AXTextRange range, const QString &text, AtspiCallClock &calls)
{
    AtspiEditableText *editable = accessible ? atspi_accessible_get_editable_text_iface(accessible) : nullptr;
    if (!editable)
        return false;
    const UnrefLater release(editable);
    const QByteArray utf8 = text.toUtf8();
    const int start = int(range.location);
    const int end = int(range.location + range.length);
    const int inserted = int(text.toUcs4().size());
    auto insert = [&](int at) {
        GErrorHolder error;
        return calls.timed([&] { return atspi_editable_text_insert_text(editable, at, utf8.constData(), int(utf8.size()), error.out()); },
                           &error)
            && !error.failed();
    };
    auto erase = [&](int from, int to) {
        if (to <= from)
            return true;
        GErrorHolder error;
        return calls.timed([&] { return atspi_editable_text_delete_text(editable, from, to, error.out()); }, &error)
            && !error.failed();
    };
    if (text.isEmpty())
        return erase(start, end);
    if (range.length == 0 || startsInsideRun(accessible, start, calls))
        return erase(start, end) && insert(start);
    // "ab" -> "xy": "a" "xy" "b", then "xy" "b", then "xy".
    return insert(start + 1) && erase(start + 1 + inserted, end + inserted) && erase(start, start + 1);
}

std::optional<bool> accessibleTextEquals(AtspiAccessible *accessible, std::optional<AXTextRange> range,
                                         const QString &expected, AtspiCallClock &calls)
{
    const std::optional<QString> read = textBetween(accessible, range ? int(range->location) : 0,
                                                    range ? int(range->location + range->length) : -1, calls);
    if (!read)
        return std::nullopt;
    return read->normalized(QString::NormalizationForm_C) == expected.normalized(QString::NormalizationForm_C);
}

std::optional<qint64> accessibleCharacterCount(AtspiAccessible *accessible, AtspiCallClock &calls)
{
    AtspiText *text = accessible ? atspi_accessible_get_text_iface(accessible) : nullptr;
    if (!text)
        return std::nullopt;
    const UnrefLater release(text);
    GErrorHolder error;
    const int count = calls.timed([&] { return atspi_text_get_character_count(text, error.out()); }, &error);
    return error.failed() || count < 0 ? std::nullopt : std::optional<qint64>(count);
}

std::optional<AXTextRange> accessibleSelection(AtspiAccessible *accessible, AtspiCallClock &calls)
{
    AtspiText *text = accessible ? atspi_accessible_get_text_iface(accessible) : nullptr;
    if (!text)
        return std::nullopt;
    const UnrefLater release(text);
    GErrorHolder countError;
    const int count = calls.timed([&] { return atspi_text_get_n_selections(text, countError.out()); }, &countError);
    if (countError.failed())
        return std::nullopt;
    if (count <= 0) {
        // No selection: the caret, where the element has one.
        GErrorHolder caretError;
        const int caret = calls.timed([&] { return atspi_text_get_caret_offset(text, caretError.out()); }, &caretError);
        return AXTextRange{caretError.failed() || caret < 0 ? 0 : caret, 0};
    }
    GErrorHolder error;
    AtspiRange *selection = calls.timed([&] { return atspi_text_get_selection(text, 0, error.out()); }, &error);
    std::optional<AXTextRange> range;
    if (selection && !error.failed()) {
        const int start = std::min(selection->start_offset, selection->end_offset);
        const int end = std::max(selection->start_offset, selection->end_offset);
        range = AXTextRange{start, end - start};
    }
    g_free(selection);
    return range;
}

std::optional<bool> accessibleTextHoldsObjects(AtspiAccessible *accessible, AtspiCallClock &calls)
{
    const std::optional<QString> read = textBetween(accessible, 0, -1, calls);
    if (!read)
        return std::nullopt;
    return read->contains(QChar(kObjectReplacement));
}

} // namespace qorvel
