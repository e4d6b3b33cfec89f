// The IP address check of the connection panel.
#pragma once

#include <string>
#include <string_view>

namespace kavrel {

// True for four dot-separated parts, each one or more decimal digits worth at most 255.
// Leading zeros are accepted; blanks, signs and anything else are not.
bool validate_ip(std::string_view ip);

// An address that passes validate_ip written without leading zeros ("192.168.001.010" ->
// "192.168.1.10"), for whatever connects to it: libcurl, getaddrinfo and inet_aton read a
// part with a leading 0 as octal, inet_pton refuses it. Any other text is returned unchanged.
std::string canonical_ipv4(std::string_view text);

}  // namespace kavrel
