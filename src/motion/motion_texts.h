// The motion feature's own texts, Polish, with English for the main ones (the window's text
// table keeps its fixed rows).
#pragma once

#include <QString>

#include <string>

namespace kavrel::motion {

// `key` is the Polish text itself; the English one where there is one, in that language.
QString text(const std::string& language, const char* polish);

}  // namespace kavrel::motion
