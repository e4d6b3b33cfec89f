/*
 * Sends a body as an HTTP POST through one curl easy handle and returns the status and the answer,
 * or throws a Transport error. post runs exchange once, and a second time with the login when the
 * first answer is a 401 that offers Digest; digest_asked_ remembers this, so later posts start
 * with it. exchange resets the handle, sets the options, performs the transfer and then takes back
 * the pointers to its own locals. Meanwhile curl feeds the answer through write_body into a
 * size-capped Sink and polls the shared cancel flag through check_cancel.
 */
#include "onvif/http_transport.h"

#include <curl/curl.h>

#include <mutex>

#include "onvif/error.h"
#include "common/log_records.h"

namespace kavrel::onvif {
namespace {

// Lives on exchange's stack for one transfer. The overflow flag is needed because curl reports a
// refused block only as a general write error.
struct Sink {
    std::string* body;
    std::size_t limit;
    bool overflow = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    // Tested before the append, so the body never grows past the limit: with a limit of 1000 and
    // 900 bytes held, a block of 100 is taken and one of 101 ends the transfer.
    if (sink->body->size() + n > sink->limit) {
        sink->overflow = true;
        return 0;  // makes curl stop with CURLE_WRITE_ERROR
    }
    sink->body->append(data, n);
    return n;
}

// Ends the transfer once the caller has given up on it (curl calls this at least once a second,
// and at once on every bit of progress).
int check_cancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cancel = static_cast<const std::atomic<bool>*>(user);
    // A nonzero return makes curl abort the transfer, which exchange then throws as a Transport
    // error like any other failure.
    return cancel->load() ? 1 : 0;
}

void global_init_once() {
    // Transports may be constructed on several threads; call_once makes the others wait until the
    // first has finished the initialisation.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Frees the list on every way out of exchange, also when it throws. curl does not copy the list,
// so it has to outlive the transfer.
struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

}  // namespace

HttpTransport::HttpTransport(const TransportOptions& options) : options_(options) {
    global_init_once();
    curl_ = curl_easy_init();
    if (!curl_) throw OnvifError(OnvifError::Kind::Transport, "cannot create an HTTP client handle");
}

HttpTransport::~HttpTransport() { curl_easy_cleanup(static_cast<CURL*>(curl_)); }

void HttpTransport::set_digest_login(std::string user, std::string password) {
    user_ = std::move(user);
    password_ = std::move(password);
}

HttpReply HttpTransport::post(const std::string& url, const std::string& body, const std::string& content_type,
                              std::string_view operation) {
    // Digest is offered only to a camera that has asked for it: curl would otherwise open
    // every request with an empty POST to fish for a challenge, which other cameras refuse.
    HttpReply reply = exchange(url, body, content_type, operation, digest_asked_);
    // With digest_asked_ already set, the first exchange carried the login, so its 401 is final
    // and goes back to the caller.
    if (reply.status == 401 && !digest_asked_ && !user_.empty()) {
        long offered = 0;
        // This reads the offers of the transfer that has just ended, so it must come before the
        // next exchange on the same handle.
        curl_easy_getinfo(static_cast<CURL*>(curl_), CURLINFO_HTTPAUTH_AVAIL, &offered);
        if (offered & CURLAUTH_DIGEST) {
            digest_asked_ = true;
            reply = exchange(url, body, content_type, operation, true);
        }
    }
    return reply;
}

HttpReply HttpTransport::exchange(const std::string& url, const std::string& body, const std::string& content_type,
                                  std::string_view operation, bool digest) {
    // A flag that is already set ends the call before any connection is tried.
    if (options_.cancel && options_.cancel->load()) throw OnvifError(OnvifError::Kind::Transport, "cancelled");
    CURL* curl = static_cast<CURL*>(curl_);
    // Options are set anew each time; the handle keeps its connection cache.
    curl_easy_reset(curl);

    HttpReply reply;
    Sink sink{&reply.body, options_.max_reply_bytes};
    char error_text[CURL_ERROR_SIZE] = "";
    HeaderList headers;
    headers.add("Content-Type: " + content_type);
    headers.add("Expect:");  // cheap cameras never answer 100-continue

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");  // cameras are on the local network
    // Keeps curl from using signals for its timeouts, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // curl keeps only the pointer, so body must stay unchanged until the transfer ends. The size
    // is passed separately because curl would otherwise measure the text with strlen.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total_timeout.count()));
    // This refuses a reply whose announced length is too large before its body is read; write_body
    // catches those that announce no length.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.max_reply_bytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
    if (options_.cancel) {
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, check_cancel);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(options_.cancel.get()));
        // curl calls the progress function only while NOPROGRESS is 0.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    } else {
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L);
    }
    if (digest) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<unsigned long>(CURLAUTH_DIGEST));
        curl_easy_setopt(curl, CURLOPT_USERNAME, user_.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password_.c_str());
    }
    if (options_.fresh_connection_per_request) {
        curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    }

    // A steady clock keeps the logged duration right even if the system time is changed during the
    // transfer.
    const auto start = std::chrono::steady_clock::now();
    const CURLcode rc = curl_easy_perform(curl);
    // The handle outlives this frame: it must not keep pointers into it.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    const std::string where = "POST " + url + " " + std::string(operation);

    if (rc != CURLE_OK) {
        std::string text;
        // The overflow flag is looked at first, since curl's own text would speak only of a failed
        // write.
        if (sink.overflow || rc == CURLE_FILESIZE_EXCEEDED)
            text = "reply larger than " + std::to_string(options_.max_reply_bytes) + " bytes";
        else
            text = error_text[0] ? error_text : curl_easy_strerror(rc);
        logrec::debug("onvif.http", where + " failed after " + std::to_string(ms) + " ms: " + text);
        throw OnvifError(OnvifError::Kind::Transport, text);
    }
    // Any HTTP status counts as success here, 401 and 500 included; judging it is left to the
    // caller.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    logrec::debug("onvif.http", where + " -> " + std::to_string(reply.status) + " (" +
                                    std::to_string(reply.body.size()) + " bytes) in " + std::to_string(ms) + " ms");
    return reply;
}

}  // namespace kavrel::onvif
