#include "server/routing/FaultScript.h"

#include "server/http/HttpServer.h"
#include "server/support/Crypto.h"

#include <QTimer>

#include <utility>

namespace qorvel::server {

namespace {
// How often Qt's HTTP stack sends a request again after a close without reply (its reconnect attempts).
constexpr int QuietResendLimit = 2;
} // namespace

void ReplyGate::open()
{
    if (m_open)
        return;
    m_open = true;
    Q_EMIT opened();
}

void FaultScript::script(const QString &route, const ScriptedReply &reply, int times)
{
    if (times > 0)
        m_scripts[route].append({reply, times});
}

void FaultScript::clear()
{
    m_scripts.clear();
}

bool FaultScript::takeQuietResend(const QString &route, const QByteArray &body)
{
    if (m_dropStreak.remaining > 0 && m_dropStreak.route == route
        && m_dropStreak.bodyDigest == Crypto::sha256Hex(body)) {
        --m_dropStreak.remaining;
        return true;
    }
    m_dropStreak = {};
    return false;
}

bool FaultScript::answer(const QString &route, const QByteArray &body, const HttpResponder &responder)
{
    const auto it = m_scripts.find(route);
    if (it == m_scripts.end())
        return false;
    Script &first = it->first();
    ScriptedReply reply = first.reply;
    // The gate's own connection must not keep the gate alive: a gate never opened is freed with the test.
    const std::shared_ptr<ReplyGate> gate = std::exchange(reply.gate, nullptr);
    if (--first.remaining <= 0) {
        it->removeFirst();
        if (it->isEmpty())
            m_scripts.erase(it);
    }
    if (reply.dropConnection)
        m_dropStreak = {route, Crypto::sha256Hex(body), QuietResendLimit};
    auto send = [reply, responder] {
        if (reply.neverAnswer)
            return; // the connection stays open until the client gives up
        if (reply.dropConnection) {
            responder.dropConnection();
            return;
        }
        responder.reply({reply.status, reply.headers, reply.body});
    };
    auto release = [this, reply, send] {
        if (reply.delayMs > 0)
            QTimer::singleShot(reply.delayMs, this, send);
        else
            send();
    };
    if (gate && !gate->isOpen())
        connect(gate.get(), &ReplyGate::opened, this, release, Qt::SingleShotConnection);
    else
        release();
    return true;
}

} // namespace qorvel::server
