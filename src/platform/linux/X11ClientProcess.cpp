#include "platform/linux/X11ClientProcess.h"

#include "platform/linux/XcbReply.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <xcb/xcbext.h>

#include <X11/Xproto.h>
#include <X11/extensions/XResproto.h>

#include <sys/uio.h>

#include <cstring>

namespace qorvel {

namespace {

// The client identifier that is its process (X-Resource 1.2).
constexpr uint32_t processIdMask = 1u << 1;

xcb_extension_t resourceExtension = {XRES_NAME, 0};

} // namespace

std::optional<qint64> X11ClientProcess::of(xcb_connection_t *c, xcb_window_t window)
{
    if (!c || window == XCB_WINDOW_NONE)
        return std::nullopt;
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(c, &resourceExtension);
    if (!extension || !extension->present)
        return std::nullopt;
    // Query client ids: the number of specs, then one spec (a resource of the client, and what to tell).
    struct {
        xXResQueryClientIdsReq header;
        xXResClientIdSpec spec;
    } request{};
    request.header.numSpecs = 1;
    request.spec.client = window;
    request.spec.mask = processIdMask;
    // xcb writes the opcodes and the length into the header; it may use the two iovecs before ours.
    iovec parts[3];
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    xcb_protocol_request_t protocol{1, &resourceExtension, X_XResQueryClientIds, 0};
    const unsigned int sequence = xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &protocol);
    if (sequence == 0)
        return std::nullopt;
    xcb_generic_error_t *error = nullptr;
    XcbReply<uint8_t> reply(static_cast<uint8_t *>(xcb_wait_for_reply(c, sequence, &error)));
    std::free(error);
    if (!reply)
        return std::nullopt;
    xXResQueryClientIdsReply head;
    std::memcpy(&head, reply.get(), sizeof head);
    const qsizetype size = qsizetype(sizeof head) + qsizetype(head.length) * 4;
    qsizetype at = sizeof head;
    for (uint32_t i = 0; i < head.numIds && at + qsizetype(sz_xResClientIdValue) <= size; ++i) {
        xXResClientIdValue value;
        std::memcpy(&value, reply.get() + at, sz_xResClientIdValue);
        at += sz_xResClientIdValue;
        // The value's length counts bytes; a process identifier is one CARD32.
        const qsizetype bytes = qsizetype(value.length);
        if (value.spec.mask == processIdMask && bytes >= 4 && at + 4 <= size) {
            uint32_t process = 0;
            std::memcpy(&process, reply.get() + at, 4);
            return qint64(process);
        }
        at += (bytes + 3) & ~qsizetype(3);
    }
    return std::nullopt;
}

ProcessWork::ProcessWork(qint64 processIdentifier) : m_process(processIdentifier) {}

ProcessWork::State ProcessWork::look()
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(m_process));
    if (!stat.open(QIODevice::ReadOnly))
        return State::gone;
    const QByteArray line = stat.readAll();
    // The command's name may hold spaces and parentheses: the fields follow the last ')'.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return State::gone;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // state is the 3rd field of the line, utime and stime the 14th and 15th.
    if (fields.size() < 13 || fields.at(0).isEmpty())
        return State::gone;
    const char state = fields.at(0).at(0);
    if (state == 'Z' || state == 'X')
        return State::gone;
    const quint64 ticks = fields.at(11).toULongLong() + fields.at(12).toULongLong();
    const bool used = m_ticks && ticks > *m_ticks;
    m_ticks = ticks;
    if (state == 'T' || state == 't')
        return State::idle;
    return used || state == 'R' || state == 'D' ? State::working : State::idle;
}

} // namespace qorvel
