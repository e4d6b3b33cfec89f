#include "timelapse/ftp_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string_view>

#include "timelapse/ftp_name_rules.h"
#include "timelapse/timelapse_rules.h"

namespace kavrel::timelapse {
namespace {

struct CurlInit {
    CurlInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

void ensure_curl() { static CurlInit once; }

// Every byte but the unreserved ones (and "/" in folders) is escaped, so nothing typed can
// reach curl's own URL syntax (";type=", "?", "#"); curl refuses control characters once
// decoded, so no command can be slipped into the control connection.
std::string escape(const std::string& text, bool keep_slash) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~' || (keep_slash && c == '/');
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// A decimal whole number 1..65535, blanks around it allowed.
std::optional<long> read_port(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    const auto last = text.find_last_not_of(" \t");
    const std::string digits = text.substr(first, last - first + 1);
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    long value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return std::nullopt;
    return value;
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Runs the transfer in small steps so that `cancel` ends it within a tenth of a second. Once
// data has begun to move, it ends when none has moved for `stall_limit`: curl's own low-speed
// check averages over its last five seconds, so after a burst it notices a stall only that
// much later.
// `multi` keeps the control connection between calls, unless the handle forbids reuse.
CURLcode perform(CURLM* multi, CURL* easy, const FtpOptions& options, bool& cancelled) {
    const std::atomic<bool>* cancel = options.cancel;
    curl_off_t moved = 0;
    auto last_move = std::chrono::steady_clock::now();
    curl_multi_add_handle(multi, easy);
    CURLcode result = CURLE_OK;
    int running = 1;
    while (running) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (!running) break;
        if (cancel && cancel->load()) {
            cancelled = true;
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        curl_off_t up = 0, down = 0;
        curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &up);
        curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &down);
        const auto now = std::chrono::steady_clock::now();
        if (up + down != moved) {
            moved = up + down;
            last_move = now;
        } else if (moved > 0 && now - last_move > options.reply_timeout) {
            curl_multi_remove_handle(multi, easy);
            return CURLE_OPERATION_TIMEDOUT;
        }
        curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left))
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) result = msg->data.result;
    curl_multi_remove_handle(multi, easy);
    return result;
}

// The server's last reply, all its lines (bounded: the server is not ours).
struct LastReply {
    static constexpr std::size_t kLimit = 1024;
    std::string text;
    std::string code;  // of a reply of several lines still under way ("550-..." up to "550 ...")
};

// curl hands every reply line of the control connection here, and its own report of a name
// asked for ("Content-Length: ...", "Accept-ranges: bytes") to both callbacks; curl's defaults
// would print that report.
size_t take_reply_line(char* data, size_t size, size_t count, void* user) {
    auto* reply = static_cast<LastReply*>(user);
    const std::string_view line(data, size * count);
    if (reply->code.empty()) reply->text.clear();
    reply->text.append(line.substr(0, LastReply::kLimit - std::min(reply->text.size(), LastReply::kLimit)));
    if (reply->code.empty()) {
        if (line.size() >= 4 && line[3] == '-') reply->code = line.substr(0, 3);
    } else if (line.size() >= 4 && line.substr(0, 3) == reply->code && line[3] == ' ') {
        reply->code.clear();
    }
    return line.size();
}

size_t discard_body(char*, size_t size, size_t count, void*) { return size * count; }

struct Connection {
    // Declared first, so it is cleaned up last: it closes the connection it keeps.
    std::unique_ptr<CURLM, MultiDeleter> multi;
    std::unique_ptr<CURL, EasyDeleter> easy;
    std::unique_ptr<CURLU, UrlDeleter> url;
    char error[CURL_ERROR_SIZE] = {};
    LastReply last_reply;
};

// A handle for ftp://address:port/path, signed in with the login; nothing when the address
// cannot be part of a URL.
std::optional<std::string> prepare(Connection& c, const FtpSettings& settings, long port, const std::string& path,
                                   const FtpOptions& options) {
    ensure_curl();
    c.multi.reset(curl_multi_init());
    c.easy.reset(curl_easy_init());
    c.url.reset(curl_url());
    if (!c.multi || !c.easy || !c.url) return std::string("brak pamięci");
    if (curl_url_set(c.url.get(), CURLUPART_SCHEME, "ftp", 0) != CURLUE_OK ||
        curl_url_set(c.url.get(), CURLUPART_HOST, settings.address.c_str(), 0) != CURLUE_OK ||
        curl_url_set(c.url.get(), CURLUPART_PORT, std::to_string(port).c_str(), 0) != CURLUE_OK ||
        curl_url_set(c.url.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK)
        return "niepoprawny adres serwera: '" + settings.address + "'";
    CURL* e = c.easy.get();
    curl_easy_setopt(e, CURLOPT_CURLU, c.url.get());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, c.error);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(e, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, take_reply_line);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &c.last_reply);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, discard_body);
    // An empty login signs in as anonymous, as curl does without one.
    if (!settings.login.empty()) {
        curl_easy_setopt(e, CURLOPT_USERNAME, settings.login.c_str());
        curl_easy_setopt(e, CURLOPT_PASSWORD, settings.password.c_str());
    }
    // One CWD with the folder as typed, not one per path element.
    curl_easy_setopt(e, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    const long reply_seconds = std::max<long>(1, static_cast<long>((options.reply_timeout.count() + 999) / 1000));
    curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, reply_seconds);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, reply_seconds);
    return std::nullopt;
}

FtpResult failed(std::string error) { return {false, std::move(error), {}}; }

std::string describe(CURLcode code, const char* error) {
    if (error && *error) return error;
    return curl_easy_strerror(code);
}

// The folder part of a URL path: empty stays in the login folder.
std::string folder_path(const std::string& folder) {
    if (folder.empty()) return "/";
    return "/" + escape(folder, true) + "/";
}

}  // namespace

namespace {

enum class NameState { Free, Taken, Unknown };

// Whether the server holds a file of that name in the folder: SIZE answered with a size, or
// a 550 that says there is no such file. Any other answer (an account that may upload but
// not ask, a server without SIZE) cannot tell. The connection stays open for the store.
std::optional<NameState> ask_for_name(Connection& c, const FtpSettings& settings, const std::string& name,
                                      const FtpOptions& options, std::string& error, bool& cancelled) {
    CURL* e = c.easy.get();
    curl_url_set(c.url.get(), CURLUPART_PATH, (folder_path(settings.folder) + escape(name, false)).c_str(), 0);
    curl_easy_setopt(e, CURLOPT_CURLU, c.url.get());
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(e, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(e, CURLOPT_TRANSFERTEXT, 0L);  // SIZE is asked in image mode
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 0L);
    c.error[0] = 0;
    const CURLcode code = perform(c.multi.get(), e, options, cancelled);
    if (cancelled) return std::nullopt;
    // curl ends at the 550, so the last reply is the one to SIZE.
    if (code == CURLE_REMOTE_FILE_NOT_FOUND)
        return says_no_such_file(c.last_reply.text) ? NameState::Free : NameState::Unknown;
    if (code != CURLE_OK) {
        error = describe(code, c.error);
        return std::nullopt;
    }
    curl_off_t size = -1;
    curl_easy_getinfo(e, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
    return size >= 0 ? NameState::Taken : NameState::Unknown;
}

std::string unique_name(const std::string& name) {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count();
    std::uint32_t mark = 0;
    try {
        std::random_device random;
        mark = random();
    } catch (const std::exception&) {
        // No entropy source: the steady clock still sets two senders apart in practice.
        mark = static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    return unique_photo_name(name, static_cast<std::uint64_t>(micros < 0 ? 0 : micros), mark);
}

}  // namespace

FtpResult ftp_store(const FtpSettings& settings, const std::string& local_path, const FtpOptions& options,
                    bool keep_existing) {
    long port = 21;
    if (!settings.port.empty()) {
        const std::optional<long> read = read_port(settings.port);
        if (!read) return failed("niepoprawny numer portu: '" + settings.port + "'");
        port = *read;
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(local_path.c_str(), "rb"));
    if (!file) return failed(std::string(std::strerror(errno)) + ": '" + local_path + "'");
    std::fseek(file.get(), 0, SEEK_END);
    const long size = std::ftell(file.get());
    std::rewind(file.get());

    std::string name = base_name(local_path);
    Connection c;
    if (auto error = prepare(c, settings, port, folder_path(settings.folder) + escape(name, false), options))
        return failed(*error);
    CURL* e = c.easy.get();
    bool cancelled = false;
    while (keep_existing) {
        std::string error;
        const std::optional<NameState> state = ask_for_name(c, settings, name, options, error, cancelled);
        if (cancelled) return failed("przerwano (zamykanie programu)");
        if (!state) return failed(error);
        if (*state == NameState::Free) break;
        if (*state == NameState::Unknown) {
            name = unique_name(name);
            break;
        }
        const std::optional<std::string> next = next_photo_name(name);
        if (!next) return failed("plik '" + name + "' i kolejne nazwy już istnieją na serwerze");
        name = *next;
    }
    curl_url_set(c.url.get(), CURLUPART_PATH, (folder_path(settings.folder) + escape(name, false)).c_str(), 0);
    curl_easy_setopt(e, CURLOPT_CURLU, c.url.get());
    curl_easy_setopt(e, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(e, CURLOPT_TRANSFERTEXT, 0L);  // TYPE I
    curl_easy_setopt(e, CURLOPT_READDATA, file.get());
    curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size < 0 ? 0 : size));
    c.error[0] = 0;
    const CURLcode code = perform(c.multi.get(), e, options, cancelled);
    if (cancelled) return failed("przerwano (zamykanie programu)");
    if (code != CURLE_OK) return failed(describe(code, c.error));
    return {true, {}, name};
}

FtpResult ftp_check(const FtpSettings& settings, const FtpOptions& options) {
    const std::optional<long> port = read_port(settings.port);
    if (!port) return failed("niepoprawny numer portu: '" + settings.port + "'");
    Connection c;
    if (auto error = prepare(c, settings, *port, folder_path(settings.folder), options)) return failed(*error);
    CURL* e = c.easy.get();
    // Sign-in and CWD only: no listing, no file.
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    // QUIT is sent as a command of its own so that its reply is checked.
    std::unique_ptr<curl_slist, SlistDeleter> quit(curl_slist_append(nullptr, "QUIT"));
    curl_easy_setopt(e, CURLOPT_POSTQUOTE, quit.get());
    bool cancelled = false;
    const CURLcode code = perform(c.multi.get(), e, options, cancelled);
    if (cancelled) return failed("przerwano (zamykanie programu)");
    if (code != CURLE_OK) return failed(describe(code, c.error));
    return {true, {}, {}};
}

}  // namespace kavrel::timelapse
