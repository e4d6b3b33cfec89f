/*
 * Checks Ed25519 signatures and computes SHA-256 digests with OpenSSL. verify_signature reads the
 * key first, then the signature file, and only then verifies the message held in memory, with a
 * separate outcome for each way to fail. file_sha256 is independent of it and reads its file in
 * pieces. OpenSSL objects are held in unique_ptrs, so early returns free them too.
 */
#include "update/signature.h"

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

// Takes a PEM block or just its base64 text: dashed lines are dropped and the others are trimmed
// and joined, so Windows line ends do no harm. Null means that no Ed25519 key could be read.
std::unique_ptr<EVP_PKEY, KeyFree> read_public_key(const QString& text) {
    QByteArray body;
    for (const QString& line : text.split('\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith("-----")) continue;  // PEM header and footer
        body += trimmed.toLatin1();
    }
    // The strict flag makes a stray character fail the decoding; by default it would be skipped.
    const auto result = QByteArray::fromBase64Encoding(body, QByteArray::AbortOnBase64DecodingErrors);
    if (!result || result.decoded.isEmpty()) return nullptr;
    // d2i_PUBKEY moves the pointer it is given, so it gets one of its own.
    const auto* der = reinterpret_cast<const unsigned char*>(result.decoded.constData());
    std::unique_ptr<EVP_PKEY, KeyFree> key(d2i_PUBKEY(nullptr, &der, result.decoded.size()));
    // Keys of other kinds, such as RSA, parse just as well and have to be turned away by type.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
    return key;
}

}  // namespace

SignatureCheck verify_signature(const QByteArray& message, const QString& signature_file, const QString& public_key) {
    SignatureCheck check;
    // A setting of only blanks counts as no key, not as a bad one.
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
    // Asking for 65 bytes reveals a file that is too long: a signature followed by a newline reads
    // as 65 and is rejected.
    const QByteArray signature_bytes = signature.read(kSignatureBytes + 1);
    if (signature_bytes.size() != kSignatureBytes) {
        check.outcome = SignatureCheck::Outcome::BadSignature;
        check.detail = "a signature is 64 bytes";
        return check;
    }

    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    static const unsigned char empty = 0;
    // The digest argument is null because Ed25519 does its own hashing, and it needs the one-shot
    // EVP_DigestVerify. Only a result of 1 is success; a mismatch is 0 and other errors may be
    // negative, so both end as BadSignature, as does a context that could not be made.
    const bool valid =
        context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
        EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature_bytes.constData()),
                         static_cast<std::size_t>(signature_bytes.size()),
                         message.isEmpty() ? &empty : reinterpret_cast<const unsigned char*>(message.constData()),
                         static_cast<std::size_t>(message.size())) == 1;
    check.outcome = valid ? SignatureCheck::Outcome::Valid : SignatureCheck::Outcome::BadSignature;
    return check;
}

std::optional<std::string> file_sha256(const QString& path, std::string& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString().toStdString();
        return std::nullopt;
    }
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        error = "SHA-256 unavailable";
        return std::nullopt;
    }
    // Reading 64 KiB at a time keeps a large installer from being held whole in memory.
    char buffer[65536];
    for (;;) {
        const qint64 n = file.read(buffer, sizeof buffer);
        if (n < 0) {
            error = file.errorString().toStdString();
            return std::nullopt;
        }
        if (n == 0) break;
        EVP_DigestUpdate(context.get(), buffer, static_cast<std::size_t>(n));
    }
    // Sized for the largest digest OpenSSL has; for SHA-256 `length` becomes 32, which gives 64
    // hex digits.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
        error = "SHA-256 failed";
        return std::nullopt;
    }
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0x3f becomes "3f". The lowercase digits match the form a
        // release statement requires.
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xf];
    }
    return text;
}

}  // namespace kavrel::update
