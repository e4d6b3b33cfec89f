// Reads a password from the terminal with echo switched off.
#pragma once

#include <string>

namespace onvif_cli {

std::string prompt_password(const char* prompt);

}  // namespace onvif_cli
