/*
 * Makes single blocking HTTP requests with libcurl, each on a handle of its own, and uses them to
 * read and clear the simulated camera's request record. Every request goes through perform(),
 * which returns the HTTP status, or 0 when the transfer failed.
 */
#include "http_get.h"

#include <curl/curl.h>

#include <sstream>

namespace kavrel::testing {
namespace {

// libcurl may call this several times for one reply, and aborts the transfer if the result is not
// the number of bytes it passed.
size_t append(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

long perform(const std::string& method, const std::string& url, const std::string& body, std::string& reply) {
    CURL* curl = curl_easy_init();
    if (!curl) return 0;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 2000L);
    // "*" turns proxies off for every host, including those set in the environment.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    if (method == "POST") {
        // Also makes the request a POST. libcurl keeps the pointer without copying, so `body` must
        // live until the transfer is done.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    } else if (method != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    long status = 0;
    if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    return status;
}

std::string control_url(const std::string& address, int port) {
    return "http://" + address + ":" + std::to_string(port) + "/camsim/requests";
}

}  // namespace

std::string http_get(const std::string& url) {
    std::string reply;
    // Integer division keeps the class of the status: 204 gives 2, 404 gives 4, and a failed
    // transfer 0.
    return perform("GET", url, {}, reply) / 100 == 2 ? reply : std::string();
}

bool http_send(const std::string& method, const std::string& url, const std::string& body) {
    std::string reply;
    return perform(method, url, body, reply) / 100 == 2;
}

std::vector<std::string> camsim_requests(const std::string& address, int port) {
    std::vector<std::string> lines;
    std::istringstream in(http_get(control_url(address, port)));
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        // Without " => " find() returns npos, and the whole line is kept.
        lines.push_back(line.substr(0, line.find(" => ")));
    }
    return lines;
}

void clear_camsim_requests(const std::string& address, int port) {
    http_send("DELETE", control_url(address, port));
}

}  // namespace kavrel::testing
