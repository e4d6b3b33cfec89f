/*
 * Judges an extracted update by checks in a fixed order, where the first failure decides the
 * outcome: signature, statement form, offered version, running version, installer hash. The
 * statement is parsed only after its signature holds, and from the same bytes in memory that were
 * verified. The outcome starts as FileError, so read failures only fill in `detail`.
 */
#include "update/release_check.h"

#include <QDir>
#include <QFile>

#include "update/release_statement.h"
#include "update/signature.h"
#include "update/version.h"

namespace kavrel::update {

ReleaseCheck check_release(const QString& folder, const QString& public_key, std::string_view offered_version,
                           std::string_view running_version) {
    using Outcome = ReleaseCheck::Outcome;
    ReleaseCheck check;
    const QDir dir(folder);

    QFile statement_file(dir.filePath(kStatementName));
    QByteArray statement_text;
    // A missing statement leaves the text empty and goes on, so that a missing or bad key is
    // reported ahead of it.
    if (statement_file.exists()) {
        if (!statement_file.open(QIODevice::ReadOnly)) {
            check.detail = statement_file.errorString().toStdString();
            return check;
        }
        // Bounds the memory used: a longer file is cut to 1025 bytes, which a signature over the
        // whole file does not match.
        statement_text = statement_file.read(kMaxStatementBytes + 1);
    }
    const SignatureCheck signature =
        verify_signature(statement_text, dir.filePath(kStatementSignatureName), public_key);
    switch (signature.outcome) {
        case SignatureCheck::Outcome::Valid:
            break;
        case SignatureCheck::Outcome::NoKey:
            check.outcome = Outcome::NoKey;
            return check;
        case SignatureCheck::Outcome::BadKey:
            check.outcome = Outcome::BadKey;
            return check;
        case SignatureCheck::Outcome::NoSignature:
            check.outcome = Outcome::NoStatement;
            return check;
        case SignatureCheck::Outcome::BadSignature:
            // Without a statement file the signature was tested against empty text, so its failure
            // really means a missing statement.
            check.outcome = statement_file.exists() ? Outcome::BadSignature : Outcome::NoStatement;
            check.detail = signature.detail;
            return check;
        case SignatureCheck::Outcome::FileError:
            check.detail = signature.detail;
            return check;
    }

    const auto statement = parse_release_statement(std::string_view(statement_text.constData(),
                                                                    static_cast<std::size_t>(statement_text.size())));
    if (!statement) {
        check.outcome = Outcome::BadStatement;
        return check;
    }
    check.version = statement->version;
    // Compared as text, so 1.2 and 1.2.0 count as different.
    if (statement->version != offered_version) {
        check.outcome = Outcome::WrongVersion;
        return check;
    }
    // Keeps an older release, though properly signed, from being installed as an update.
    if (!is_newer_version(running_version, statement->version)) {
        check.outcome = Outcome::NotNewer;
        return check;
    }
    std::string error;
    const auto sha256 = file_sha256(dir.filePath(kInstallerName), error);
    if (!sha256) {
        check.detail = error;
        return check;
    }
    // Both sides are lowercase hex, so comparing the strings is enough.
    if (*sha256 != statement->installer_sha256) {
        check.outcome = Outcome::BadSignature;
        check.detail = "the installer is not the one signed";
        return check;
    }
    check.outcome = Outcome::Valid;
    return check;
}

}  // namespace kavrel::update
