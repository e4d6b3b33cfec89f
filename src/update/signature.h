// The installer's authenticity: an Ed25519 signature (64 raw bytes, as `openssl pkeyutl
// -sign -rawin` writes it) over the whole file, checked with OpenSSL against a public key.
#pragma once

#include <QString>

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

SignatureCheck verify_signature(const QString& file, const QString& signature_file, const QString& public_key);

}  // namespace kavrel::update
