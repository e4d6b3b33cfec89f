// Extracting a ZIP archive (libzip) into one folder, so that no entry can write outside it.
#pragma once

#include <QString>

#include "update/entry_path.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::update {

struct ExtractReport {
    bool opened = false;             // false: not a ZIP archive (`error` says why)
    std::string error;
    std::vector<std::string> written;  // entry names extracted
    std::vector<std::string> refused;  // entries that would leave the folder, or links
    std::vector<std::string> failed;   // entries that could not be extracted, with the reason
    std::vector<std::string> skipped;  // entries the filter did not want
};

// Which entries to extract, by their parts inside the folder (as safe_entry_path gives them).
using EntryFilter = std::function<bool(const std::vector<std::string>& parts)>;

// A new folder in `parent` for one extraction, named `prefix` and six random characters, that
// only the current user may enter (OutputFolder::make_private); its path, or nothing.
std::optional<QString> make_extraction_folder(const QString& parent, const QString& prefix, std::string& error);

// Extracts every entry of `archive` into `folder` with its relative path, replacing files of
// the same names. Refused and failed entries write nothing; the others are still extracted.
// Folders are walked without following symbolic links; a file is written beside its final
// name and renamed over it. A file keeps owner-execute from the entry's Unix mode. With a
// `wanted` filter, only the entries it accepts are extracted.
ExtractReport extract_zip(const QString& archive, const QString& folder, const EntryFilter& wanted = {});

}  // namespace kavrel::update
