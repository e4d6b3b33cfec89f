// Which names of ZIP entries may be written inside the target folder (pure).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::update {

// The entry name as a relative path inside the folder (its parts, "." dropped), or nothing
// when it could lead elsewhere: empty, absolute, "..", a drive letter or any ":", a
// backslash, a NUL.
std::optional<std::vector<std::string>> safe_entry_path(std::string_view name);

}  // namespace kavrel::update
