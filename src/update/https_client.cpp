/*
 * Makes blocking HTTPS requests with libcurl, either into a string of limited size or into a file.
 * Both entry points create a fresh handle, give it the shared options through set_common, attach a
 * sink for the body and then perform the transfer. While it runs, curl calls the sink with data
 * and on_progress with the counts; either can end the transfer through its return value. The
 * reason is left in the StallWatch or the sink, because curl's own code cannot tell a cancel from
 * a stall. The HTTP status is handed back without being judged.
 */
#include "update/https_client.h"

#include <QFile>

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace kavrel::update {
namespace {

void global_init_once() {
    static std::once_flag once;
    // curl's global set-up must be done once, before the first handle; call_once also holds back a
    // second thread until it is finished.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Handle {
    CURL* curl;
    // The comma operator runs the global set-up before the handle is created. The handle may be
    // null, which both entry points test before use.
    Handle() : curl((global_init_once(), curl_easy_init())) {}
    ~Handle() { curl_easy_cleanup(curl); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

using Clock = std::chrono::steady_clock;

// Ends a transfer that has received nothing for `limit`, or that its caller cancels.
struct StallWatch {
    std::chrono::milliseconds limit{0};
    // No real count equals -1, so the first progress call always counts as a change and starts the
    // stall clock from there.
    curl_off_t last_bytes = -1;
    Clock::time_point last_change = Clock::now();
    bool stalled = false;
    DownloadProgress* progress = nullptr;
    bool cancelled = false;
};

// curl calls this regularly even when no data arrives, which is what lets a cancel or a stall be
// noticed on a silent connection. A return value other than 0 aborts the transfer.
int on_progress(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
    auto* watch = static_cast<StallWatch*>(user);
    if (watch->progress) {
        // 0 stands for a total that is not known.
        watch->progress->total.store(total > 0 ? static_cast<std::uint64_t>(total) : 0);
        watch->progress->received.store(received > 0 ? static_cast<std::uint64_t>(received) : 0);
        if (watch->progress->cancel.load()) {
            watch->cancelled = true;
            return 1;
        }
    }
    const auto now = Clock::now();
    if (received != watch->last_bytes) {
        watch->last_bytes = received;
        watch->last_change = now;
        return 0;
    }
    // A limit of 0 turns the stall test off.
    if (watch->limit.count() > 0 && now - watch->last_change > watch->limit) {
        watch->stalled = true;
        return 1;  // aborts with CURLE_ABORTED_BY_CALLBACK
    }
    return 0;
}

// curl copies the option strings, so the URL and the local ca_file need not outlive this call. It
// keeps plain pointers to error_text and watch, however, so both must live until the transfer has
// ended.
void set_common(CURL* curl, const std::string& url, const HttpsOptions& options, char* error_text,
                StallWatch& watch) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    // Keeps curl from using signals for its time-outs, which matters when transfers run on threads
    // other than the main one.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    // Applies to redirects, so a reply that points to plain http ends the transfer instead of
    // being followed.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // Never relaxed: the archive holds a program that will be run.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // The file is read in addition to the system's CA folder (curl's default CA path stays).
    const QByteArray ca_file = options.ca_file.toLocal8Bit();
    if (!ca_file.isEmpty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.constData());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
    watch.limit = options.stall_timeout;
    // Progress calls are off by default; without this line on_progress would not run, and neither
    // cancel nor stall would work.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &watch);
}

std::string describe(CURLcode code, const char* error_text, const StallWatch& watch) {
    // The watch's flags come first, since both cases reach curl as the same aborted-by-callback
    // code.
    if (watch.cancelled) return "cancelled";
    if (watch.stalled) return "no data received for " + std::to_string(watch.limit.count()) + " ms";
    return error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(code));
}

struct TextSink {
    std::string* body;
    std::size_t limit;
};

std::size_t append_text(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<TextSink*>(user);
    const std::size_t n = size * count;
    // Refused before anything is appended, so the body never exceeds the limit: with a limit of
    // 100 and 90 bytes held, 10 more fit and 11 end the transfer.
    if (sink->body->size() + n > sink->limit) return 0;  // CURLE_WRITE_ERROR
    sink->body->append(data, n);
    return n;
}

struct FileSink {
    QFile file;
    bool failed = false;
    QString error;
    DownloadResult* result;

    // Opened on the first data and not earlier, so a connection that fails before then leaves an
    // existing file at that path untouched. Later calls find it open and do not truncate again.
    bool open() {
        if (file.isOpen()) return true;
        // Unbuffered: every piece goes to the file as it comes.
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) return true;
        failed = true;
        error = file.errorString();
        return false;
    }
};

std::size_t write_file(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<FileSink*>(user);
    const std::size_t n = size * count;
    if (n == 0) return 0;
    if (!sink->open()) return 0;
    for (std::size_t done = 0; done < n;) {
        // Splits whatever curl delivers, so no single write exceeds kDownloadPiece: twice that
        // size plus one byte makes three pieces.
        const std::size_t piece = std::min(kDownloadPiece, n - done);
        // A short write counts as a failure, just like an error.
        if (sink->file.write(data + done, static_cast<qint64>(piece)) != static_cast<qint64>(piece)) {
            sink->failed = true;
            sink->error = sink->file.errorString();
            return 0;
        }
        done += piece;
        sink->result->bytes += piece;
        sink->result->pieces += 1;
        sink->result->largest_piece = std::max(sink->result->largest_piece, piece);
    }
    return n;
}

}  // namespace

TextReply https_get_text(const std::string& url, const HttpsOptions& options, std::size_t max_bytes) {
    TextReply reply;
    Handle handle;
    if (!handle.curl) {
        reply.error = "cannot create an HTTP client handle";
        return reply;
    }
    char error_text[CURL_ERROR_SIZE] = "";
    StallWatch watch;
    TextSink sink{&reply.body, max_bytes};
    set_common(handle.curl, url, options, error_text, watch);
    // Stops early when the server announces a larger size; append_text covers replies whose size
    // is not known beforehand.
    curl_easy_setopt(handle.curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes));
    curl_easy_setopt(handle.curl, CURLOPT_WRITEFUNCTION, append_text);
    curl_easy_setopt(handle.curl, CURLOPT_WRITEDATA, &sink);
    const CURLcode code = curl_easy_perform(handle.curl);
    if (code != CURLE_OK) {
        reply.error = describe(code, error_text, watch);
        // A partial body is not handed out.
        reply.body.clear();
        return reply;
    }
    curl_easy_getinfo(handle.curl, CURLINFO_RESPONSE_CODE, &reply.status);
    // Means that the transfer completed, whatever the status: a 404 page also arrives with ok set.
    reply.ok = true;
    return reply;
}

DownloadResult https_download_to_file(const std::string& url, const QString& path, const HttpsOptions& options,
                                      DownloadProgress* progress) {
    DownloadResult result;
    Handle handle;
    if (!handle.curl) {
        result.error = "cannot create an HTTP client handle";
        return result;
    }
    char error_text[CURL_ERROR_SIZE] = "";
    StallWatch watch;
    FileSink sink;
    sink.file.setFileName(path);
    sink.result = &result;
    watch.progress = progress;
    set_common(handle.curl, url, options, error_text, watch);
    curl_easy_setopt(handle.curl, CURLOPT_BUFFERSIZE, static_cast<long>(kDownloadPiece));
    curl_easy_setopt(handle.curl, CURLOPT_WRITEFUNCTION, write_file);
    curl_easy_setopt(handle.curl, CURLOPT_WRITEDATA, &sink);
    const CURLcode code = curl_easy_perform(handle.curl);
    // Read before the outcomes are sorted, so failed and cancelled downloads carry the status too,
    // if a reply had come.
    curl_easy_getinfo(handle.curl, CURLINFO_RESPONSE_CODE, &result.status);
    if (watch.cancelled) {
        result.outcome = DownloadResult::Outcome::Cancelled;
        result.error = describe(code, error_text, watch);
        return result;
    }
    // Tested before curl's code, because a failed write also makes curl report an error, and the
    // file's own message says more.
    if (sink.failed) {
        result.outcome = DownloadResult::Outcome::FileError;
        result.error = sink.error.toStdString();
        return result;
    }
    if (code != CURLE_OK) {
        result.outcome = DownloadResult::Outcome::NetworkError;
        result.error = describe(code, error_text, watch);
        return result;
    }
    // An empty body still leaves the chosen file, empty.
    if (!sink.open()) {
        result.outcome = DownloadResult::Outcome::FileError;
        result.error = sink.error.toStdString();
        return result;
    }
    sink.file.close();
    result.outcome = DownloadResult::Outcome::Done;
    return result;
}

}  // namespace kavrel::update
