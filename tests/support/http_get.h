// Small HTTP helpers for tests that read or change the simulated camera's control paths.
#pragma once

#include <string>
#include <vector>

namespace kavrel::testing {

// The body of a GET, or "" on failure. Two-second time-out.
std::string http_get(const std::string& url);
// DELETE or POST (with `body`); true on a 2xx answer.
bool http_send(const std::string& method, const std::string& url, const std::string& body = {});

// The simulated camera's request record, one "operation and values" line per request,
// without the outcome suffix.
std::vector<std::string> camsim_requests(const std::string& address, int port);
void clear_camsim_requests(const std::string& address, int port);

}  // namespace kavrel::testing
