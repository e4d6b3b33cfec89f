// CameraApp's camera search: the scan button, the sweep, the discovery poll and the
// found-cameras refresh. The probes run on threads of their own (probe.h) and reach the UI
// thread only through the discovery queue.
#include "app/camera_app.h"

#include <QCoreApplication>
#include <QFrame>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include <cstdio>

#include "app/action_guard.h"
#include "common/settings.h"
#include "discovery/cameras_window.h"
#include "discovery/discovery_room.h"
#include "discovery/discovery_rules.h"
#include "discovery/probe.h"
#include "discovery/ws_discovery.h"

namespace kavrel {

void CameraApp::create_scan_button() {
    discovery_->scan_button = new QPushButton(text("Wyszukaj kamery"), camera_dropdown_frame_);
    discovery_->scan_button->setObjectName("scan_button");
    discovery_->scan_button->setStyleSheet("QPushButton { background: #FFC107; color: blue; padding: 4px 10px; }");
    connect(discovery_->scan_button, &QPushButton::clicked, this,
            [this] { run_guarded("scan_for_cameras", [this] { scan_for_cameras(); }); });
    place(discovery_->scan_button);
}

void DiscoveryRoom::create_discovery_queue(const std::string& language) {
    shared = std::make_shared<discovery::DiscoveryShared>(language);
    ws_searches = std::make_unique<discovery::WsDiscoverySearches>();
    window_set = false;
    window = nullptr;
}

void DiscoveryRoom::end_ws_discovery() {
    if (ws_searches) ws_searches->stop();
}

void DiscoveryRoom::discovery_language_changed(const std::string& language) {
    if (shared) shared->set_language(language);
}

bool CameraApp::cameras_window_set() const { return discovery_->window_set; }

discovery::DiscoveryQueue& CameraApp::discovery_queue() { return discovery_->shared->queue; }

void CameraApp::set_network_query(discovery::NetworkQuery query) { discovery_->network = std::move(query); }

QWidget* CameraApp::cameras_window() const {
    // A window the operator closed is on its way to deletion: it no longer exists.
    if (!discovery_->window_set || !discovery_->window || !discovery_->window->isVisible()) return nullptr;
    return discovery_->window;
}

void CameraApp::scan_for_cameras() {
    // 1. The window step.
    if (discovery_->window_set) {
        // The click came from the main window, so the found-cameras window can go at once.
        delete discovery_->window.data();
        discovery_->window_set = false;
    } else {
        display_cameras({});
    }
    // 2. The refresh's first run: findings still waiting show now.
    refresh_cameras_display();
    // 3. The window changes are drawn before the probes start.
    QCoreApplication::processEvents();
    // 4. The base address.
    const std::optional<std::string> base = sweep_base();
    if (!base) return;
    // 5. WS-Discovery on the /24's interface, and one probe per host, all at once; the
    // credentials as they are now. Both ask each host:port at most once.
    auto settings = std::make_shared<discovery::ProbeSettings>();
    settings->user = settings::value(settings::kDiscoveryUser).toStdString();
    settings->password = settings::value(settings::kDiscoveryPassword).toStdString();
    if (!discovery_->ws_searches->start(discovery_->shared, *base, settings)) {
        std::printf("Wyszukiwanie kamer: nie można uruchomić WS-Discovery\n");
        std::fflush(stdout);
    }
    for (std::string& address : discovery::sweep_addresses(*base)) {
        if (!discovery::start_probe(discovery_->shared, address, settings)) {
            std::printf("Wyszukiwanie kamer: nie można uruchomić sprawdzania adresu %s\n", address.c_str());
            std::fflush(stdout);
            return;
        }
    }
}

// The sweep's base address: the setting discovery/subnet, else the gateway interface's.
std::optional<std::string> CameraApp::sweep_base() const {
    const QString subnet = settings::value(settings::kDiscoverySubnet).trimmed();
    if (!subnet.isEmpty()) {
        if (discovery::is_base_address(subnet.toStdString())) return subnet.toStdString();
        std::printf("Wyszukiwanie kamer: ustawienie %s=\"%s\" nie jest adresem sieci w postaci a.b.c.\n",
                    settings::kDiscoverySubnet.name, qPrintable(subnet));
        std::fflush(stdout);
        return std::nullopt;
    }
    // Named apart from "interface", which Windows headers take for a macro.
    const std::optional<std::string> gateway_interface = get_active_interface();
    if (!gateway_interface) {
        std::printf("Wyszukiwanie kamer: komputer nie ma domyślnej bramy IPv4\n");
        std::fflush(stdout);
        return std::nullopt;
    }
    const std::optional<std::string> base = get_ip_range_for_interface(*gateway_interface);
    if (!base) {
        std::printf("Wyszukiwanie kamer: interfejs %s nie ma adresu IPv4\n", gateway_interface->c_str());
        std::fflush(stdout);
    }
    return base;
}

void CameraApp::restart_scan_for_cameras() {
    if (discovery_->window_set) {
        delete discovery_->window.data();
        discovery_->window_set = false;
    }
    scan_for_cameras();
}

std::optional<std::string> CameraApp::get_active_interface() const {
    return discovery_->network.gateway_interface();
}

// The base address ("a.b.c.") of the interface's first IPv4 address.
std::optional<std::string> CameraApp::get_ip_range_for_interface(const std::string& interface_name) const {
    const std::optional<std::string> address = discovery_->network.ipv4_address(interface_name);
    if (!address) return std::nullopt;
    return discovery::base_address_of(*address);
}

void CameraApp::drain_discovery_queue() {
    while (std::optional<discovery::FoundCamera> found = discovery_->shared->queue.take())
        display_cameras({std::move(*found)});
}

void CameraApp::check_queue() {
    if (shut_down_) return;
    run_guarded("check_queue", [this] { drain_discovery_queue(); });
    discovery_->discovery_poll_timer->start(200);
}

void CameraApp::refresh_cameras_display() {
    if (shut_down_) return;
    drain_discovery_queue();
    QWidget* window = cameras_window();
    if (!window) return;
    // Tied to this window: a window destroyed in the meantime takes its refresh with it, and one
    // that the operator has closed ends it.
    QPointer<CameraApp> self(this);
    QPointer<QWidget> mine(window);
    QTimer::singleShot(2000, window, [self, mine] {
        if (!self || !mine || self->cameras_window() != mine) return;
        run_guarded("refresh_cameras_display", [&self] { self->refresh_cameras_display(); });
    });
}

// Shows findings, opening a found-cameras window first when there is none.
void CameraApp::display_cameras(const std::vector<discovery::FoundCamera>& cameras) {
    if (!cameras_window()) {
        const discovery::CamerasWindow parts = discovery::open_cameras_window(master_, text("Znalezione kamery"));
        discovery_->window_set = true;
        discovery_->window = parts.window;
        discovery_->camera_text = parts.camera_text;
        // Queued: "Odśwież" destroys the window its button stands in, after the click is over.
        connect(parts.refresh_button, &QPushButton::clicked, this,
                [this] { run_guarded("restart_scan_for_cameras", [this] { restart_scan_for_cameras(); }); },
                Qt::QueuedConnection);
    }
    discovery::append_cameras(discovery_->camera_text, cameras);
}

}  // namespace kavrel
