#include "platform/linux/AtspiFieldText.h"

#include "platform/linux/AtspiFieldCalls.h"

namespace qorvel {

namespace {

// An embedded object's place in a text.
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

} // namespace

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
    return range ? accessibleSelectionAtCaret(accessible, *range, calls) : range;
}

AXTextRange accessibleSelectionAtCaret(AtspiAccessible *accessible, AXTextRange reported, AtspiCallClock &calls)
{
    AtspiText *text = accessible ? atspi_accessible_get_text_iface(accessible) : nullptr;
    if (!text)
        return reported;
    const UnrefLater release(text);
    GErrorHolder error;
    const int caret = calls.timed([&] { return atspi_text_get_caret_offset(text, error.out()); }, &error);
    if (error.failed() || caret < 0 || caret == reported.location || caret == reported.location + reported.length)
        return reported;
    const std::optional<QString> all = textBetween(text, 0, -1, calls);
    return all ? AtspiCalls::selectionAtCaret(*all, reported, caret).value_or(reported) : reported;
}

std::optional<bool> accessibleTextHoldsObjects(AtspiAccessible *accessible, AtspiCallClock &calls)
{
    const std::optional<QString> read = textBetween(accessible, 0, -1, calls);
    if (!read)
        return std::nullopt;
    return read->contains(QChar(kObjectReplacement));
}

} // namespace qorvel
