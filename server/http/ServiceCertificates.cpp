#include "server/http/ServiceCertificates.h"

#include "core/AtomicFile.h"

#include <QDir>
#include <QFile>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace qorvel::server {

namespace {

template <auto Free> struct Deleter {
    template <typename T> void operator()(T *p) const { Free(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO_free>>;

constexpr long AuthorityDays = 3650;
constexpr long ServerDays = 825;
constexpr long RenewBeforeDays = 30;

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

Bio memoryBio(const QByteArray &data)
{
    return Bio(BIO_new_mem_buf(data.constData(), int(data.size())));
}

QByteArray bioContents(BIO *bio)
{
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(length));
}

Cert parseCertificate(const QByteArray &pem)
{
    if (pem.isEmpty())
        return {};
    Bio bio = memoryBio(pem);
    return Cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

PKey parseKey(const QByteArray &pem)
{
    if (pem.isEmpty())
        return {};
    Bio bio = memoryBio(pem);
    return PKey(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

QByteArray certificatePem(X509 *cert)
{
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1)
        return {};
    return bioContents(bio.get());
}

QByteArray keyPem(EVP_PKEY *key)
{
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    return bioContents(bio.get());
}

bool addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        return false;
    const bool added = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// A certificate for `key` named `commonName`, signed by `issuerKey` (self-signed when `issuer` is null).
Cert makeCertificate(EVP_PKEY *key, const char *commonName, long days, X509 *issuer, EVP_PKEY *issuerKey,
                     bool authority)
{
    Cert cert(X509_new());
    if (!cert || X509_set_version(cert.get(), 2) != 1)
        return {};
    // A random serial, so a remade certificate never repeats one a client may have cached.
    std::unique_ptr<BIGNUM, Deleter<BN_free>> serial(BN_new());
    if (!serial || BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1
        || !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())))
        return {};
    if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600)
        || !X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24 * 3600))
        return {};
    if (X509_set_pubkey(cert.get(), key) != 1)
        return {};
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>("Qorvel local service"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(commonName), -1, -1, 0);
    X509 *signer = issuer ? issuer : cert.get();
    if (X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) != 1)
        return {};
    bool ok = addExtension(cert.get(), signer, NID_subject_key_identifier, "hash")
              && addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    if (authority) {
        ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0")
             && addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE")
             && addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature")
             && addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth")
             && addExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    }
    if (!ok || X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) <= 0)
        return {};
    return cert;
}

bool validFor(X509 *cert, long days)
{
    // Valid now, and still valid `days` ahead.
    time_t later = time(nullptr) + days * 24 * 3600;
    return X509_cmp_current_time(X509_get0_notBefore(cert)) < 0
           && X509_cmp_time(X509_get0_notAfter(cert), &later) > 0;
}

bool keyMatches(X509 *cert, EVP_PKEY *key)
{
    return X509_check_private_key(cert, key) == 1;
}

bool signedBy(X509 *cert, X509 *issuer)
{
    EVP_PKEY *issuerKey = X509_get0_pubkey(issuer);
    return issuerKey && X509_verify(cert, issuerKey) == 1;
}

bool writePrivate(const QString &path, const QByteArray &data, QString *error)
{
    if (data.isEmpty()) {
        if (error)
            *error = QStringLiteral("could not encode %1").arg(path);
        return false;
    }
    if (auto failure = writeFileAtomically(path, data)) {
        if (error)
            *error = QStringLiteral("could not write %1: %2").arg(path, failure->describe());
        return false;
    }
    return true;
}

} // namespace

std::optional<ServiceCertificates> ServiceCertificates::loadOrCreate(const QString &dataDirectory,
                                                                     QString *error)
{
    const QDir dir(dataDirectory);
    const QString authorityPath = dir.filePath(QLatin1String(AuthorityFile));
    const QString authorityKeyPath = dir.filePath(QLatin1String(AuthorityKeyFile));
    const QString serverPath = dir.filePath(QLatin1String(ServerFile));
    const QString serverKeyPath = dir.filePath(QLatin1String(ServerKeyFile));

    Cert authority = parseCertificate(readFile(authorityPath));
    PKey authorityKey = parseKey(readFile(authorityKeyPath));
    if (!authority || !authorityKey || !keyMatches(authority.get(), authorityKey.get())
        || !validFor(authority.get(), RenewBeforeDays)) {
        authorityKey.reset(EVP_EC_gen("P-256"));
        if (authorityKey)
            authority = makeCertificate(authorityKey.get(), "Qorvel local service CA", AuthorityDays,
                                        nullptr, nullptr, true);
        if (!authorityKey || !authority) {
            if (error)
                *error = QStringLiteral("could not make the certificate authority");
            return std::nullopt;
        }
        // The key first: a certificate without its key on disk would be replaced at the next start.
        if (!writePrivate(authorityKeyPath, keyPem(authorityKey.get()), error)
            || !writePrivate(authorityPath, certificatePem(authority.get()), error))
            return std::nullopt;
    }

    Cert server = parseCertificate(readFile(serverPath));
    PKey serverKey = parseKey(readFile(serverKeyPath));
    if (!server || !serverKey || !keyMatches(server.get(), serverKey.get())
        || !signedBy(server.get(), authority.get()) || !validFor(server.get(), RenewBeforeDays)) {
        serverKey.reset(EVP_EC_gen("P-256"));
        if (serverKey)
            server = makeCertificate(serverKey.get(), "127.0.0.1", ServerDays, authority.get(),
                                     authorityKey.get(), false);
        if (!serverKey || !server) {
            if (error)
                *error = QStringLiteral("could not make the server certificate");
            return std::nullopt;
        }
        if (!writePrivate(serverKeyPath, keyPem(serverKey.get()), error)
            || !writePrivate(serverPath, certificatePem(server.get()), error))
            return std::nullopt;
    }

    ServiceCertificates result;
    result.authority = QSslCertificate(certificatePem(authority.get()), QSsl::Pem);
    result.server = QSslCertificate(certificatePem(server.get()), QSsl::Pem);
    result.serverKey = QSslKey(keyPem(serverKey.get()), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    result.authorityPath = authorityPath;
    if (result.authority.isNull() || result.server.isNull() || result.serverKey.isNull()) {
        if (error)
            *error = QStringLiteral("the certificates could not be read back");
        return std::nullopt;
    }
    return result;
}

} // namespace qorvel::server
