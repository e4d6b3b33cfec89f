// libsoup glue: every request goes either to the control paths or, as SOAP, to
// CameraService. Connections are told apart by tagging their sockets.
#include <libsoup/soup.h>

#include <atomic>
#include <stdexcept>

#include "server.h"

namespace camsim::onvif {
namespace {

// Name under which connection_of() stores a connection's number on its GSocket and finds it again.
constexpr const char* kConnectionKey = "camsim-connection";

// Makes a GMainContext the thread's default for the length of a scope, and leaves things alone
// when given null. GLib wants each pop to match the latest push, which the destructor ensures even
// when the scope is left by an exception.
class ContextScope {
public:
    // Pushing also acquires the context, so no other thread may be running it while a server is
    // constructed or destroyed.
    explicit ContextScope(GMainContext* context) : context_(context) {
        if (context_) g_main_context_push_thread_default(context_);
    }
    ~ContextScope() {
        if (context_) g_main_context_pop_thread_default(context_);
    }

private:
    GMainContext* context_;
};

// Gives one line per record, such as "ContinuousMove profile=P x=0.5 y=0 zoom=none => ok [conn
// 3]".
std::string request_lines(const std::vector<RequestRecord>& records) {
    std::string out;
    for (const RequestRecord& r : records)
        out += r.line + " => " + r.outcome + " [conn " + std::to_string(r.connection) + "]\n";
    return out;
}

class SoupOnvifServer final : public Server {
public:
    SoupOnvifServer(const ServerConfig& config, PtzModel& model, GMainContext* context)
        : context_(context ? g_main_context_ref(context) : nullptr),
          address_(config.address),
          model_(model),
          camera_(config.settings, model, config.address, config.port),
          scene_settings_(config.scene_settings) {
        // libsoup attaches its listening sockets to the context that is the thread's default when
        // soup_server_listen() runs, so the scope must be open before that and last through
        // listen_also().
        ContextScope scope(context_);
        server_ = soup_server_new("server-header", "camsim-onvif", nullptr);
        // The null path makes this the handler for every path. It gets a bare pointer to this
        // object, which therefore has to stay at its address while the server exists.
        soup_server_add_handler(server_, nullptr, &SoupOnvifServer::on_request, this, nullptr);
        // Accepts only a numeric address; a host name such as "localhost" yields null because
        // nothing is looked up.
        GInetAddress* inet = g_inet_address_new_from_string(config.address.c_str());
        if (!inet) throw std::runtime_error("not an IP address: " + config.address);
        GSocketAddress* address = g_inet_socket_address_new(inet, static_cast<guint16>(config.port));
        g_object_unref(inet);
        GError* error = nullptr;
        const gboolean ok = soup_server_listen(server_, address, static_cast<SoupServerListenOptions>(0), &error);
        g_object_unref(address);
        if (!ok) {
            const std::string text = error ? error->message : "unknown error";
            g_clear_error(&error);
            g_object_unref(server_);
            throw std::runtime_error("cannot listen on " + config.address + ":" + std::to_string(config.port) +
                                     ": " + text);
        }
        for (int extra : config.extra_ports) listen_also(config.address, extra);
        port_ = config.port;
        // With port 0 the system picks a free port, so the real number is read back from the first
        // listening URI; config.port stands if there is none.
        GSList* uris = soup_server_get_uris(server_);
        if (uris) port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
        // camera_ was built with config.port, which may have been 0, and has to learn the real
        // port before requests arrive.
        camera_.set_listen_port(port_);
    }

    ~SoupOnvifServer() override {
        ContextScope scope(context_);
        // Closes the listening sockets first, so no new connection can bring a request to this
        // object while it is torn down.
        soup_server_disconnect(server_);
        g_object_unref(server_);
        if (context_) g_main_context_unref(context_);
    }

    const std::string& address() const override { return address_; }
    int port() const override { return port_; }
    std::uint64_t connections() const override { return connections_.load(); }
    CameraService& camera() override { return camera_; }

private:
    // Opens another port on the same server, so its requests reach on_request() and share the
    // records and connection numbers. The address is not checked for null here: the constructor
    // has already parsed the same string.
    void listen_also(const std::string& host, int port) {
        GInetAddress* inet = g_inet_address_new_from_string(host.c_str());
        GSocketAddress* address = g_inet_socket_address_new(inet, static_cast<guint16>(port));
        g_object_unref(inet);
        GError* error = nullptr;
        const gboolean ok = soup_server_listen(server_, address, static_cast<SoupServerListenOptions>(0), &error);
        g_object_unref(address);
        if (!ok) {
            const std::string text = error ? error->message : "unknown error";
            g_clear_error(&error);
            soup_server_disconnect(server_);
            g_object_unref(server_);
            throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + ": " + text);
        }
    }

    // Numbers a socket at its first request and returns the same number for later ones: two
    // requests over one kept-alive connection give 1 and 1, the next socket gives 2. Counting
    // starts at 1 because an untagged socket reads as 0, which is also the answer when there is no
    // socket. The tag goes away with the socket, so no table needs tidying.
    std::uint64_t connection_of(SoupServerMessage* msg) {
        GSocket* socket = soup_server_message_get_socket(msg);
        if (!socket) return 0;
        auto id = reinterpret_cast<std::uintptr_t>(g_object_get_data(G_OBJECT(socket), kConnectionKey));
        if (id == 0) {
            id = ++connections_;
            g_object_set_data(G_OBJECT(socket), kConnectionKey, reinterpret_cast<gpointer>(id));
        }
        return id;
    }

    static void respond(SoupServerMessage* msg, int status, const char* type, const std::string& body) {
        soup_server_message_set_status(msg, static_cast<guint>(status), nullptr);
        // The body is often a temporary and is sent after this returns, so libsoup must take a
        // copy.
        soup_server_message_set_response(msg, type, SOUP_MEMORY_COPY, body.data(), body.size());
    }

    // Matches path and method together, so a known path with another method also ends in the 404.
    // These requests never pass through camera_.handle().
    void control(SoupServerMessage* msg, const std::string& path, const std::string& method, std::string_view body) {
        if (path == "/camsim/requests" && method == "GET")
            return respond(msg, 200, "text/plain", request_lines(camera_.requests()));
        if (path == "/camsim/requests" && method == "DELETE") {
            camera_.clear_requests();
            return respond(msg, 200, "text/plain", "");
        }
        if (path == "/camsim/config" && method == "GET")
            return respond(msg, 200, "text/plain", describe(camera_.settings()));
        if (path == "/camsim/config" && method == "POST") {
            // Scene lines go to the picture, the rest to the camera's settings; all or none.
            std::string scene, rest;
            // Splits the body at newlines: "scene.a=1\nfov=60" puts "scene.a=1\n" in scene and
            // "fov=60\n" in rest. Without a scene_settings_ function the scene lines go to rest as
            // well, so scene stays empty and the empty function is never called.
            for (std::string_view text = body; !text.empty();) {
                const auto nl = text.find('\n');
                const std::string_view line = text.substr(0, nl);
                (scene_settings_ && line.starts_with("scene.") ? scene : rest) += std::string(line) + "\n";
                text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
            }
            // The order carries the all-or-none rule: the scene is asked with true, then the
            // camera's settings are applied, and only then is the scene called with false. That
            // last result is ignored, so the first call must already refuse whatever could fail.
            std::string error = scene.empty() ? std::string() : scene_settings_(scene, true);
            if (error.empty()) error = camera_.apply_settings_text(rest);
            if (error.empty() && !scene.empty()) scene_settings_(scene, false);
            return respond(msg, error.empty() ? 200 : 400, "text/plain", error.empty() ? "ok\n" : error + "\n");
        }
        if (path == "/camsim/stats" && method == "GET") {
            const PtzPosition p = model_.position();
            return respond(msg, 200, "text/plain",
                           "connections=" + std::to_string(connections()) + "\nrequests=" +
                               std::to_string(camera_.requests().size()) + "\nposition=" + std::to_string(p.pan) +
                               " " + std::to_string(p.tilt) + " " + std::to_string(p.zoom) + "\n");
        }
        respond(msg, 404, "text/plain", "unknown control path\n");
    }

    // Sends "/camsim/" paths to control() with any method, and everything else to the camera if it
    // is a POST. The connection is numbered before that choice, so control and refused requests
    // count in connections() too.
    static void on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer user) {
        auto* self = static_cast<SoupOnvifServer*>(user);
        const std::uint64_t connection = self->connection_of(msg);
        SoupMessageBody* request_body = soup_server_message_get_request_body(msg);
        // body is a view into these bytes, so the reference is held until the reply has been set.
        GBytes* bytes = soup_message_body_flatten(request_body);
        gsize size = 0;
        const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        // An empty body may come as a null pointer, which is replaced by an empty string.
        const std::string_view body(data ? data : "", size);
        const std::string method = soup_server_message_get_method(msg);
        const std::string p = path;
        if (p.starts_with("/camsim/")) {
            self->control(msg, p, method, body);
        } else if (method != "POST") {
            respond(msg, 405, "text/plain", "POST SOAP requests here\n");
        } else {
            SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
            const char* type = soup_message_headers_get_one(headers, "Content-Type");
            const char* authorization = soup_message_headers_get_one(headers, "Authorization");
            const Answer answer = self->camera_.handle(p, type ? type : "", body, connection,
                                                       {method, authorization ? authorization : ""});
            if (!answer.www_authenticate.empty())
                soup_message_headers_replace(soup_server_message_get_response_headers(msg), "WWW-Authenticate",
                                             answer.www_authenticate.c_str());
            respond(msg, answer.status, answer.content_type.c_str(), answer.body);
        }
        g_bytes_unref(bytes);
    }

    GMainContext* context_;
    std::string address_;
    int port_ = 0;
    // Atomic because connections() may be called from a thread other than the one serving
    // requests.
    std::atomic<std::uint64_t> connections_{0};
    PtzModel& model_;
    CameraService camera_;
    std::function<std::string(std::string_view, bool)> scene_settings_;
    SoupServer* server_ = nullptr;
};

}  // namespace

// The port is already open when this returns; an unusable address or port throws
// std::runtime_error. Requests are answered only while something runs the context.
std::unique_ptr<Server> start(const ServerConfig& config, PtzModel& model, GMainContext* context) {
    return std::make_unique<SoupOnvifServer>(config, model, context);
}

}  // namespace camsim::onvif
