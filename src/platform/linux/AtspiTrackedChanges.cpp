#include "platform/linux/AtspiTrackedChanges.h"

namespace qorvel {

using namespace AtspiCalls;

namespace {

// How far above a document its window's root pane may stand.
constexpr int kWindowDepth = 8;
// A bound on the documents whose window is remembered.
constexpr int kRememberedDocuments = 32;
// LibreOffice's application on the accessibility bus.
const QString kOfficeApplication = QStringLiteral("soffice");
// Remembered for a document of another application, which does not tell whether it records changes.
const QByteArray kNotOffice = QByteArrayLiteral("-");

// An object's children and the role of each; absent when it does not answer.
QCoro::Task<std::optional<QList<std::pair<AtspiObjectRef, quint32>>>> childrenWithRoles(AtspiBusCalls &calls,
                                                                                        AtspiObjectRef object)
{
    const auto children = childrenOf(co_await calls.one(call(object, kAccessible, "GetChildren")));
    if (!children)
        co_return std::nullopt;
    QList<DBusMessage *> roles;
    for (const AtspiObjectRef &child : *children)
        roles << call(child, kAccessible, "GetRole");
    const QList<AtspiBusReply> replies = co_await calls.all(roles);
    QList<std::pair<AtspiObjectRef, quint32>> out;
    for (qsizetype i = 0; i < children->size(); ++i)
        out.append({children->at(i), uint32Of(replies.at(i)).value_or(ATSPI_ROLE_INVALID)});
    co_return out;
}

} // namespace

QCoro::Task<std::optional<AtspiTrackedChanges::State>> AtspiTrackedChanges::of(AtspiObjectRef document)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        Items items = m_items.value(document);
        if (items.record.second.isEmpty()) {
            const std::optional<Items> found = co_await findItems(document);
            if (!found)
                co_return std::nullopt;
            if (m_items.size() >= kRememberedDocuments)
                m_items.clear();
            m_items.insert(document, *found);
            items = *found;
        }
        if (items.record.second == kNotOffice)
            co_return std::nullopt;
        // Still the items they were: a window whose menus were made anew has other objects.
        const QList<AtspiBusReply> replies = co_await m_calls.all(
            batch(call(items.record, kAccessible, "GetRole"), call(items.record, kAccessible, "GetIndexInParent"),
                  call(items.record, kAccessible, "GetState"), call(items.rejectAll, kAccessible, "GetRole"),
                  call(items.rejectAll, kAccessible, "GetState")));
        const auto recordStates = statesOf(replies.at(2));
        const auto rejectAllStates = statesOf(replies.at(4));
        if (uint32Of(replies.at(0)) == quint32(ATSPI_ROLE_CHECK_MENU_ITEM) && replies.at(1).int32() == 0
            && uint32Of(replies.at(3)) == quint32(ATSPI_ROLE_MENU_ITEM) && recordStates && rejectAllStates)
            co_return State{has(*recordStates, ATSPI_STATE_CHECKED), has(*rejectAllStates, ATSPI_STATE_ENABLED)};
        m_items.remove(document);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<AtspiTrackedChanges::Items>> AtspiTrackedChanges::findItems(AtspiObjectRef document)
{
    // LibreOffice's window tells them in its own menu bar, the first child of the root pane that holds
    // the document: the Edit menu (the second) has one submenu that begins with two check items, to
    // record and to show tracked changes; the group of items after them ends with the one that rejects
    // every change, which can be used only while the document holds one. (The group's first item, to
    // manage the changes, can always be used, and is told as a check item or a plain one by the
    // moment.) Found where they stand, not by their names, which are in the user's language. The
    // toolkit's copy of that menu bar is no use: it tells a change only once its menu was opened again.
    const AtspiBusReply application = co_await m_calls.one(call(document, kAccessible, "GetApplication"));
    const auto applicationRef = reference(application, false);
    if (!applicationRef)
        co_return std::nullopt;
    const AtspiBusReply name = co_await m_calls.one(property(*applicationRef, kAccessible, "Name"));
    if (!name)
        co_return std::nullopt;
    if (variantString(name) != kOfficeApplication)
        co_return Items{{document.first, kNotOffice}, {}};
    AtspiObjectRef pane = document;
    bool atPane = false;
    for (int step = 0; step < kWindowDepth && !atPane; ++step) {
        const QList<AtspiBusReply> here =
            co_await m_calls.all(batch(call(pane, kAccessible, "GetRole"), property(pane, kAccessible, "Parent")));
        const auto role = uint32Of(here.at(0));
        atPane = role == quint32(ATSPI_ROLE_ROOT_PANE);
        const auto parent = reference(here.at(1), true);
        if (!atPane && (!role || *role == ATSPI_ROLE_FRAME || !parent || parent->second == kNullPath))
            co_return std::nullopt;
        if (!atPane)
            pane = *parent;
    }
    if (!atPane)
        co_return std::nullopt;
    const auto paneChildren = co_await childrenWithRoles(m_calls, pane);
    if (!paneChildren || paneChildren->isEmpty() || paneChildren->first().second != ATSPI_ROLE_MENU_BAR)
        co_return std::nullopt;
    const auto menus = co_await childrenWithRoles(m_calls, paneChildren->first().first);
    if (!menus || menus->size() < 2 || menus->at(1).second != ATSPI_ROLE_MENU)
        co_return std::nullopt;
    const auto editItems = co_await childrenWithRoles(m_calls, menus->at(1).first);
    if (!editItems)
        co_return std::nullopt;
    QList<DBusMessage *> asked;
    for (const auto &[child, role] : *editItems)
        if (role == ATSPI_ROLE_MENU)
            asked << call(child, kAccessible, "GetChildren");
    const QList<AtspiBusReply> submenuReplies = co_await m_calls.all(asked);
    QList<QList<AtspiObjectRef>> submenus;
    QList<DBusMessage *> roles;
    for (const AtspiBusReply &reply : submenuReplies) {
        submenus.append(childrenOf(reply).value_or(QList<AtspiObjectRef>()));
        for (const AtspiObjectRef &item : std::as_const(submenus.last()))
            roles << call(item, kAccessible, "GetRole");
    }
    const QList<AtspiBusReply> roleReplies = co_await m_calls.all(roles);
    std::optional<Items> found;
    qsizetype k = 0;
    for (const QList<AtspiObjectRef> &items : std::as_const(submenus)) {
        QList<quint32> itemRoles;
        for (qsizetype i = 0; i < items.size(); ++i)
            itemRoles.append(uint32Of(roleReplies.at(k++)).value_or(ATSPI_ROLE_INVALID));
        if (items.size() < 2 || itemRoles.at(0) != ATSPI_ROLE_CHECK_MENU_ITEM
            || itemRoles.at(1) != ATSPI_ROLE_CHECK_MENU_ITEM)
            continue;
        const qsizetype groupStart = itemRoles.indexOf(quint32(ATSPI_ROLE_SEPARATOR), 2) + 1;
        const qsizetype groupEnd = groupStart > 0 ? itemRoles.indexOf(quint32(ATSPI_ROLE_SEPARATOR), groupStart) : -1;
        if (found || groupEnd < groupStart + 2 || itemRoles.at(groupEnd - 1) != ATSPI_ROLE_MENU_ITEM)
            co_return std::nullopt; // not the menu it was made for
        found = Items{items.at(0), items.at(groupEnd - 1)};
    }
    co_return found;
}

} // namespace qorvel
