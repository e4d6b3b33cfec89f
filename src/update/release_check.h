// Whether the installer in an extracted update may be started: the release key has signed a
// statement (release_statement.h) that names this installer's SHA-256 and the version the
// server offered, and that version is newer than the running one.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace kavrel::update {

struct ReleaseCheck {
    enum class Outcome {
        Valid,
        NoKey,         // no public key in the settings
        BadKey,        // the setting holds no Ed25519 public key
        NoStatement,   // the statement or its signature is missing
        BadSignature,  // the signature does not verify, or the installer is not the one signed
        BadStatement,  // signed, but not a statement
        WrongVersion,  // signed for another version than the one offered
        NotNewer,      // signed for a version not newer than the running one
        FileError,
    };
    Outcome outcome = Outcome::FileError;
    std::string version;  // the statement's version, once it is known to be signed
    std::string detail;
    bool valid() const { return outcome == Outcome::Valid; }
};

// Checks the files kInstallerName, kStatementName and kStatementSignatureName in `folder`.
ReleaseCheck check_release(const QString& folder, const QString& public_key, std::string_view offered_version,
                           std::string_view running_version);

}  // namespace kavrel::update
