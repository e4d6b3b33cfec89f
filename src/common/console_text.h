// Outside text (a camera's names, the file system's) as a console line may show it.
#pragma once

#include <string>
#include <string_view>

namespace kavrel {

// Control bytes, backslash, quote and bytes that are not UTF-8 written as \n, \r, \t, \\, \",
// \xNN, so the text cannot move the cursor or speak to the terminal; well-formed UTF-8 that
// is harmless on a terminal (no C1 control, line separator or direction mark) stays as it is.
std::string console_text(std::string_view text);

}  // namespace kavrel
