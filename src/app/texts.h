// The text table: language name -> key -> text. Most window texts are fixed Polish
// strings; this table holds exactly the ones that follow the language selector.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace kavrel {

using TextTable = std::map<std::string, std::map<std::string, std::string>>;

// "English" and "Polski", each with the same keys.
const TextTable& LANGUAGES();

// The language names in the order of the language selector.
const std::vector<std::string>& language_names();

inline const std::string kDefaultLanguage = "Polski";

// The text for `key` in `language`. Both are exact; an unknown one throws std::out_of_range,
// since every key the program looks up is in both languages.
const std::string& text_for(const std::string& language, const std::string& key);

}  // namespace kavrel
