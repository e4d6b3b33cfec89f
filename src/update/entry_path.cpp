/*
 * Splits an archive entry's name at its slashes and refuses the whole name if one part is
 * unacceptable.
 */
#include "update/entry_path.h"

#include <algorithm>

namespace kavrel::update {

std::optional<std::vector<std::string>> safe_entry_path(std::string_view name) {
    if (name.empty() || name.front() == '/') return std::nullopt;
    // The explicit length 3 keeps the NUL in the set.
    if (name.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t slash = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, slash - start);
        if (part == "..") return std::nullopt;
        // "a//./b.txt" gives "a" and "b.txt"; a trailing slash just adds an empty part, dropped
        // here.
        if (!part.empty() && part != ".") parts.emplace_back(part);
        start = slash + 1;
    }
    if (parts.empty()) return std::nullopt;
    return parts;
}

}  // namespace kavrel::update
