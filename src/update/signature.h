// The release key's signatures: Ed25519 (64 raw bytes, as `openssl pkeyutl -sign -rawin`
// writes them) checked with OpenSSL against a public key, and the SHA-256 of a file.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>

namespace kavrel::update {

// The public key as the setting holds it: the PEM text of an Ed25519 SubjectPublicKeyInfo
// ("-----BEGIN PUBLIC KEY-----" ...), or only its base64 body on one line.
struct SignatureCheck {
    enum class Outcome { Valid, NoKey, BadKey, NoSignature, BadSignature, FileError };
    Outcome outcome = Outcome::FileError;
    std::string detail;
    bool valid() const { return outcome == Outcome::Valid; }
};

// Whether `signature_file` holds the release key's signature of exactly `message`.
SignatureCheck verify_signature(const QByteArray& message, const QString& signature_file, const QString& public_key);

// The SHA-256 of the file's bytes as 64 lowercase hex digits, read piece by piece; nothing
// (and `error` says why) when it cannot be read.
std::optional<std::string> file_sha256(const QString& file, std::string& error);

}  // namespace kavrel::update
