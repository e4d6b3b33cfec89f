/*
 * Performs a DESCRIBE exchange over a plain TCP socket and reduces the answers to a status code
 * and the challenge lines. The first request carries no credentials; for Basic or Digest a second
 * one follows on the same connection, and Digest needs the realm and nonce from the first answer
 * to build it. Connection owns the socket and turns connect, send and receive failures into an
 * empty or partial answer, which status_of reads as 0 when no status line came.
 */
#include "rtsp_probe.h"

#include <arpa/inet.h>
#include <glib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>

namespace camsim_test {
namespace {

// Limits a blocked send and, separately, the wait for one whole answer, so an exchange of two
// requests can take longer than this.
constexpr int kTimeoutMs = 5000;

class Connection {
public:
    Connection(const std::string& address, int port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
        // On failure fd_ goes back to -1, the one sign of "not connected" that request and the
        // destructor test.
        if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            close(fd_);
            fd_ = -1;
        }
        if (fd_ >= 0) {
            // The microseconds are 0, so the constant has to be whole seconds: 5000 gives 5 s,
            // while a value below 1000 would give 0, which means no timeout at all.
            timeval tv{kTimeoutMs / 1000, 0};
            setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        }
    }
    ~Connection() {
        if (fd_ >= 0) close(fd_);
    }

    // The answer's head and body; empty if none came in time.
    std::string request(const std::string& text) {
        // MSG_NOSIGNAL makes a closed peer an error return; without it SIGPIPE would end the test
        // process. A partly sent request counts as failed.
        if (fd_ < 0 || send(fd_, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size()))
            return {};
        std::string answer;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            // TCP may deliver the answer in pieces, so each pass looks again through everything
            // received so far.
            const auto head_end = answer.find("\r\n\r\n");
            if (head_end != std::string::npos) {
                std::smatch m;
                const std::string head = answer.substr(0, head_end);
                size_t body = 0;
                if (std::regex_search(head, m, std::regex("Content-Length: *([0-9]+)", std::regex::icase)))
                    body = std::stoul(m[1]);
                // The 4 is the blank line's "\r\n\r\n". With the head ending at 100 and a
                // Content-Length of 20, the answer is complete at 124 bytes; with no
                // Content-Length, at 104.
                if (answer.size() >= head_end + 4 + body) return answer;
            }
            pollfd p{fd_, POLLIN, 0};
            // Short waits of 100 ms let the loop look at the deadline again while the server is
            // silent.
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[4096];
            const ssize_t got = recv(fd_, buf, sizeof buf, 0);
            // 0 means the server closed the connection, a negative value an error; what has
            // arrived by then is still returned.
            if (got <= 0) break;
            answer.append(buf, static_cast<size_t>(got));
        }
        return answer;
    }

private:
    int fd_ = -1;
};

// "RTSP/1.0 401 Unauthorized" gives 401; an empty answer or another protocol gives 0.
int status_of(const std::string& answer) {
    std::smatch m;
    if (std::regex_search(answer, m, std::regex("^RTSP/1\\.0 ([0-9]{3})"))) return std::stoi(m[1]);
    return 0;
}

std::string md5(const std::string& s) {
    // The result is lowercase hex text, which Digest hashes again as text. GLib allocates it,
    // hence the g_free.
    gchar* hex = g_compute_checksum_for_string(G_CHECKSUM_MD5, s.c_str(), static_cast<gssize>(s.size()));
    std::string out(hex);
    g_free(hex);
    return out;
}

}  // namespace

DescribeResult rtsp_describe(const std::string& address, int port, const std::string& path, AuthScheme scheme,
                             const std::string& user, const std::string& password) {
    const std::string url = "rtsp://" + address + ":" + std::to_string(port) + path;
    // auth is either empty or a full header line with its own line end; the last "\r\n" is then
    // the blank line that closes the request.
    auto describe = [&](int cseq, const std::string& auth) {
        return "DESCRIBE " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(cseq) +
               "\r\nAccept: application/sdp\r\n" + auth + "\r\n";
    };
    Connection conn(address, port);
    DescribeResult result;
    const std::string first = conn.request(describe(1, ""));
    std::smatch m;
    const std::regex challenge("WWW-Authenticate: [^\r]*");
    for (auto it = std::sregex_iterator(first.begin(), first.end(), challenge);
         it != std::sregex_iterator(); ++it)
        result.challenges += it->str() + "\n";
    if (scheme == AuthScheme::None) {
        result.status = status_of(first);
        return result;
    }
    std::string auth;
    if (scheme == AuthScheme::Basic) {
        const std::string pair = user + ":" + password;
        gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(pair.data()), pair.size());
        auth = "Authorization: Basic " + std::string(b64) + "\r\n";
        g_free(b64);
    } else {
        // Matches realm directly followed by nonce. If there is no such challenge the status stays
        // 0, but the challenges collected above are still returned.
        if (!std::regex_search(first, m, std::regex("Digest realm=\"([^\"]*)\", nonce=\"([^\"]*)\""))) return result;
        const std::string realm = m[1], nonce = m[2];
        // The Digest form without qop: MD5(MD5(user:realm:password):nonce:MD5(method:url)). The
        // url hashed here must be the same text as in the request line and the uri field.
        const std::string response =
            md5(md5(user + ":" + realm + ":" + password) + ":" + nonce + ":" + md5("DESCRIBE:" + url));
        auth = "Authorization: Digest username=\"" + user + "\", realm=\"" + realm + "\", nonce=\"" + nonce +
               "\", uri=\"" + url + "\", response=\"" + response + "\"\r\n";
    }
    result.status = status_of(conn.request(describe(2, auth)));
    return result;
}

}  // namespace camsim_test
