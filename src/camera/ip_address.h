// The IP address check of the connection panel.
#pragma once

#include <string_view>

namespace kavrel {

// True for four dot-separated parts, each one or more decimal digits worth at most 255.
// Leading zeros are accepted; blanks, signs and anything else are not.
bool validate_ip(std::string_view ip);

}  // namespace kavrel
