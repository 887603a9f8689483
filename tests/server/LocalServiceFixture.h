#pragma once

// A local Qorvel service started in a temporary folder, on a clock the test moves, and a client of it
// that trusts only the service's own authority: what the service's suites share.
#include "server/LocalQorvelService.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSslSocket>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <memory>
#include <vector>

namespace qorvel::test {

using server::LocalQorvelService;

inline const QString InstallationId = QStringLiteral("3f1c1a2e-5b6d-4e7f-8a9b-0c1d2e3f4a5b");

struct Reply {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QByteArray location;
    QList<QNetworkReply::RawHeaderPair> headers;
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    QString code() const { return json().value(QStringLiteral("error")).toString(); }
};

inline QJsonObject jwtClaims(const QString &token)
{
    const QByteArray payload = token.toLatin1().split('.').value(1);
    return QJsonDocument::fromJson(QByteArray::fromBase64(payload, QByteArray::Base64UrlEncoding)).object();
}

class LocalServiceFixture {
protected:
    QTemporaryDir m_dir;
    std::unique_ptr<LocalQorvelService> m_service;
    QNetworkAccessManager m_network;
    qint64 m_now = 0;

    QNetworkRequest request(const QUrl &url, bool trustServiceCa = true) const
    {
        QNetworkRequest r(url);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        if (trustServiceCa)
            tls.setCaCertificates(m_service->caCertificates()); // only this CA, not the system's
        r.setSslConfiguration(tls);
        r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        return r;
    }

    // A bound for a reply that never comes, not a pause: on a loaded machine under the sanitizers a
    // sign-in queued behind eighty password checks takes seconds.
    static Reply wait(QNetworkReply *reply)
    {
        if (!reply->isFinished()) {
            QSignalSpy finished(reply, &QNetworkReply::finished);
            [&] { QVERIFY(finished.wait(60000)); }();
        }
        Reply result;
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.error = reply->error();
        result.body = reply->readAll();
        result.location = reply->rawHeader("Location");
        result.headers = reply->rawHeaderPairs();
        reply->deleteLater();
        return result;
    }

    Reply post(const QJsonObject &payload, const QByteArray &authorization = {})
    {
        return postWith(m_network, payload, authorization);
    }

    // Through another client's connections.
    Reply postWith(QNetworkAccessManager &network, const QJsonObject &payload, const QByteArray &authorization = {})
    {
        QNetworkRequest r = request(m_service->authUrl());
        r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        if (!authorization.isEmpty())
            r.setRawHeader("Authorization", authorization);
        return wait(network.post(r, QJsonDocument(payload).toJson(QJsonDocument::Compact)));
    }

    // Clients that each send their sign-in on a connection of their own and close it as soon as it
    // has left, without waiting for the answer.
    void signInAndLeave(int clients, const QString &email, const QString &password)
    {
        const QByteArray body = QJsonDocument(credentials(QStringLiteral("sign_in"), email, password))
                                    .toJson(QJsonDocument::Compact);
        const QByteArray message = "POST " + m_service->authUrl().path().toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                   "Content-Type: application/json\r\nContent-Length: "
                                   + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        std::vector<std::unique_ptr<QSslSocket>> sockets;
        for (int i = 0; i < clients; ++i) {
            auto socket = std::make_unique<QSslSocket>();
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.setCaCertificates(m_service->caCertificates());
            socket->setSslConfiguration(tls);
            socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(m_service->authUrl().port()));
            sockets.push_back(std::move(socket));
        }
        for (const auto &socket : sockets) {
            QVERIFY(QTest::qWaitFor([&socket] { return socket->isEncrypted(); }, 60000));
            socket->write(message);
        }
        for (const auto &socket : sockets) {
            QVERIFY(QTest::qWaitFor([&socket] { return socket->bytesToWrite() == 0 && socket->encryptedBytesToWrite() == 0; }, 60000));
            socket->disconnectFromHost();
        }
    }

    Reply postRaw(const QByteArray &body)
    {
        QNetworkRequest r = request(m_service->authUrl());
        r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        return wait(m_network.post(r, body));
    }

    Reply get(const QUrl &url) { return wait(m_network.get(request(url))); }

    static QJsonObject credentials(const QString &action, const QString &email, const QString &password)
    {
        return {{QStringLiteral("action"), action}, {QStringLiteral("email"), email},
                {QStringLiteral("password"), password}, {QStringLiteral("installationId"), InstallationId}};
    }

    Reply signIn(const QString &email, const QString &password)
    {
        return post(credentials(QStringLiteral("sign_in"), email, password));
    }

    static QJsonObject refresh(const QString &token)
    {
        return {{QStringLiteral("action"), QStringLiteral("refresh")}, {QStringLiteral("refreshToken"), token}};
    }

    static QByteArray bearer(const Reply &session)
    {
        return "Bearer " + session.json().value(QStringLiteral("accessToken")).toString().toLatin1();
    }

    // A confirmed account with its free credits, signed in: its bearer header.
    QByteArray signedIn(const QString &email)
    {
        const QString password = QStringLiteral("password of ") + email;
        if (!m_service->createConfirmedUser(email, password))
            return {};
        return bearer(signIn(email, password));
    }

    enum class Polls { untilAnswered, never };

    // Polls as the application does while the service answers "still processing": a first
    // correction, whose worker loads its dictionaries, can outlast the service's hold on a loaded
    // machine. The polls are bounded, since a long text's 425 lasts until the test moves the clock.
    Reply correct(const QJsonObject &body, const QByteArray &authorization, Polls polls = Polls::untilAnswered)
    {
        QNetworkRequest r = request(m_service->correctionUrl());
        r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        if (!authorization.isEmpty())
            r.setRawHeader("Authorization", authorization);
        Reply reply;
        for (int poll = 0; poll < 10; ++poll) {
            reply = wait(m_network.post(r, QJsonDocument(body).toJson(QJsonDocument::Compact)));
            if (polls == Polls::never || reply.status != 425)
                break;
        }
        return reply;
    }

    static QJsonObject correction(const QString &text, const QString &id = QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        return {{QStringLiteral("text"), text}, {QStringLiteral("mode"), QStringLiteral("cloud_fast")},
                {QStringLiteral("cloudModel"), QStringLiteral("fast")},
                {QStringLiteral("correctionStyle"), QStringLiteral("proofread")},
                {QStringLiteral("correctionId"), id}, {QStringLiteral("recoveryKey"), QString(43, QLatin1Char('k'))}};
    }

    QNetworkReply *sendCorrection(const QJsonObject &body, const QByteArray &authorization)
    {
        QNetworkRequest r = request(m_service->correctionUrl());
        r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        r.setRawHeader("Authorization", authorization);
        return m_network.post(r, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }

    // Words no dictionary knows, each different: every one costs Hunspell a search for suggestions.
    static QString madeUpWords(qsizetype characters, quint32 seed)
    {
        static const QString consonants = QStringLiteral("bcdfgklmnprstvz"), vowels = QStringLiteral("aeiou");
        QString text;
        quint32 state = seed;
        auto next = [&state] { return (state = state * 1664525u + 1013904223u) >> 8; };
        while (text.size() < characters) {
            QString word;
            const int syllables = 3 + int(next() % 3);
            for (int i = 0; i < syllables; ++i)
                word += consonants.at(next() % consonants.size()) + QString(vowels.at(next() % vowels.size()));
            text += word + QLatin1Char(' ');
        }
        return text.left(characters);
    }

    // For init(): a fresh service that logs its requests.
    void startService()
    {
        QVERIFY(m_dir.isValid());
        m_now = QDateTime::currentSecsSinceEpoch();
        m_service = std::make_unique<LocalQorvelService>(LocalQorvelService::Options{m_dir.path()});
        m_service->setClock([this] { return m_now; });
        m_service->setRequestLogging(true);
        QString error;
        QVERIFY2(m_service->start(&error), qPrintable(error));
        m_network.clearConnectionCache();
    }

    // For cleanup().
    void stopService()
    {
        m_network.clearConnectionCache();
        m_service.reset();
        QSqlDatabase::removeDatabase(QStringLiteral("inspect"));
        QDir(m_dir.path()).removeRecursively();
    }
};

} // namespace qorvel::test
