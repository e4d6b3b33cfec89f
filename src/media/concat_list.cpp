/*
 * Filters and sorts folder entries, joins them to their folder and writes the paths as concat
 * directives, holding no state between calls. concat_list_text() does not look for line breaks, so
 * each path must pass fits_concat_list() first.
 */
#include "media/concat_list.h"

#include <algorithm>

#include "common/console_text.h"

namespace kavrel::media {

namespace {
bool ends_with(const std::string& text, const std::string& tail) {
    // The size test comes first: for a shorter text the unsigned subtraction would wrap and
    // compare() would throw.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}
}  // namespace

std::vector<std::string> movie_photo_names(std::vector<std::string> entry_names) {
    std::erase_if(entry_names, [](const std::string& name) { return !ends_with(name, ".jpg"); });
    // std::string compares char by char as unsigned bytes (char_traits<char>::lt).
    std::sort(entry_names.begin(), entry_names.end());
    return entry_names;
}

std::string join_path(const std::string& folder, const std::string& name) {
    // An empty folder yields the bare name, since "/a.jpg" would point at the root.
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

bool fits_concat_list(const std::string& path) { return path.find_first_of("\r\n") == std::string::npos; }

std::string printable_name(const std::string& name) { return "\"" + console_text(name) + "\""; }

std::string concat_list_text(const std::vector<std::string>& paths) {
    std::string out;
    for (const std::string& path : paths) {
        out += "file '";
        for (char c : path) {
            if (c == '\'')
                out += "'\\''";
            else
                out += c;
        }
        out += "'\n";
        // The option applies to the file line before it, so it must follow that path directly.
        if (path.find('%') != std::string::npos) out += "option pattern_type none\n";
    }
    return out;
}

}  // namespace kavrel::media
