#include "update/signature.h"

#include <QByteArray>
#include <QFile>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace kavrel::update {
namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

constexpr qint64 kSignatureBytes = 64;

std::unique_ptr<EVP_PKEY, KeyFree> read_public_key(const QString& text) {
    QByteArray body;
    for (const QString& line : text.split('\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith("-----")) continue;  // PEM header and footer
        body += trimmed.toLatin1();
    }
    const auto result = QByteArray::fromBase64Encoding(body, QByteArray::AbortOnBase64DecodingErrors);
    if (!result || result.decoded.isEmpty()) return nullptr;
    const auto* der = reinterpret_cast<const unsigned char*>(result.decoded.constData());
    std::unique_ptr<EVP_PKEY, KeyFree> key(d2i_PUBKEY(nullptr, &der, result.decoded.size()));
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
    return key;
}

}  // namespace

SignatureCheck verify_signature(const QString& file, const QString& signature_file, const QString& public_key) {
    SignatureCheck check;
    if (public_key.trimmed().isEmpty()) {
        check.outcome = SignatureCheck::Outcome::NoKey;
        return check;
    }
    const auto key = read_public_key(public_key);
    if (!key) {
        check.outcome = SignatureCheck::Outcome::BadKey;
        return check;
    }

    QFile signature(signature_file);
    if (!signature.exists()) {
        check.outcome = SignatureCheck::Outcome::NoSignature;
        return check;
    }
    if (!signature.open(QIODevice::ReadOnly)) {
        check.outcome = SignatureCheck::Outcome::FileError;
        check.detail = signature.errorString().toStdString();
        return check;
    }
    const QByteArray signature_bytes = signature.read(kSignatureBytes + 1);
    if (signature_bytes.size() != kSignatureBytes) {
        check.outcome = SignatureCheck::Outcome::BadSignature;
        check.detail = "a signature is 64 bytes";
        return check;
    }

    // Ed25519 signs the whole message at once; mapping the file keeps it out of the heap.
    QFile installer(file);
    if (!installer.open(QIODevice::ReadOnly)) {
        check.outcome = SignatureCheck::Outcome::FileError;
        check.detail = installer.errorString().toStdString();
        return check;
    }
    const qint64 size = installer.size();
    const uchar* data = size > 0 ? installer.map(0, size) : nullptr;
    static const uchar empty = 0;
    if (size > 0 && !data) {
        check.outcome = SignatureCheck::Outcome::FileError;
        check.detail = installer.errorString().toStdString();
        return check;
    }
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    const bool valid =
        context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
        EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature_bytes.constData()),
                         static_cast<std::size_t>(signature_bytes.size()), data ? data : &empty,
                         static_cast<std::size_t>(size)) == 1;
    check.outcome = valid ? SignatureCheck::Outcome::Valid : SignatureCheck::Outcome::BadSignature;
    return check;
}

}  // namespace kavrel::update
