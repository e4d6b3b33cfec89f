// The camera search's WS-Discovery half, through the window: simulated cameras on 127.0.5.x that
// answer the Probe (some on ports the sweep never tries), devices that answer badly, and a host
// that floods the search with forged replies. The test process has a network namespace of its
// own (private_network_main.cpp): its Probes can only ever reach its own loopback.
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "camsim_runner.h"
#include "common/settings.h"
#include "discovery/cameras_window.h"
#include "found_camera_texts.h"
#include "lan_flood.h"
#include "discovery/probe.h"
#include "discovery/ws_discovery.h"
#include "stdout_capture.h"
#include "ws_discovery_responder.h"

namespace {

using namespace std::chrono_literals;
using camsim::onvif::WsDiscoveryResponder;
using kavrel::onvif::testing::CamsimRunner;
using kavrel::testing::ForgedReplies;
using kavrel::testing::ProcessPeaks;
using kavrel::testing::StdoutCapture;
using kavrel::testing::TcpPorts;
using kavrel::testing::wait_until;
namespace settings = kavrel::settings;
namespace discovery = kavrel::discovery;

using namespace kavrel::testing::found_camera_texts;

std::unique_ptr<CamsimRunner> camera(const std::string& address, const std::string& manufacturer, int port) {
    camsim::onvif::Settings s;
    s.password = "908172";
    s.manufacturer = manufacturer;
    return std::make_unique<CamsimRunner>(address, s, port);
}

std::string device_service(const std::string& address, int port) {
    return "http://" + address + ":" + std::to_string(port) + "/onvif/device_service";
}

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

int device_information_requests(CamsimRunner& c) {
    const auto all = c.requests();
    return static_cast<int>(std::count_if(all.begin(), all.end(), [](const std::string& r) {
        return r.starts_with("GetDeviceInformation");
    }));
}

struct Line {
    QString text;
    QString colour;
    bool operator<(const Line& o) const { return std::tie(text, colour) < std::tie(o.text, o.colour); }
    bool operator==(const Line& o) const = default;
};

std::ostream& operator<<(std::ostream& out, const Line& line) {
    return out << line.text.toStdString() << " [" << line.colour.toStdString() << "]";
}

Line line(const std::string& address, const QString& label, const char* colour) {
    return {"Adres IP: " + QString::fromStdString(address) + " | " + label, QColor(colour).name()};
}

class WsDiscovery : public kavrel::testing::AppFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(config_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config_.path());
        settings::set_value(settings::kUpdateUrl, "");
        settings::set_value(settings::kDiscoverySubnet, "127.0.5.");
        AppFixture::SetUp();
    }
    void TearDown() override {
        AppFixture::TearDown();
        EXPECT_TRUE(wait_until([] { return discovery::running_probes() == 0; }, 15s));
    }

    // Presses "Wyszukaj kamery" and waits until the sweep, the WS-Discovery search and every
    // query they started have ended and their findings are shown.
    void search() {
        QTest::mouseClick(master->findChild<QPushButton*>("scan_button"), Qt::LeftButton);
        ASSERT_TRUE(wait_until([] { return discovery::running_probes() == 0; }, 20s));
        ASSERT_TRUE(wait_until([&] { return app->discovery_queue().empty(); }, 2s));
        QTest::qWait(50);
    }
    std::vector<Line> sorted_lines() {
        std::vector<Line> out;
        QWidget* window = app->cameras_window();
        QTextEdit* view = window ? window->findChild<QTextEdit*>("camera_text") : nullptr;
        if (!view) return out;
        for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
            if (block.text().isEmpty()) continue;
            out.push_back({block.text(), block.begin().fragment().charFormat().foreground().color().name()});
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    QTemporaryDir config_;
};

TEST_F(WsDiscovery, FindsCamerasOnPortsTheSweepNeverTriesAndListsACameraFoundBothWaysOnce) {
    // Only WS-Discovery finds the camera on 2020 (a Tapo's port); only the sweep finds the one
    // that does not answer Probes; the one on 80 is found both ways.
    auto tapo = camera("127.0.5.20", "IPCAM", 2020);
    WsDiscoveryResponder tapo_answers("127.0.5.20", device_service("127.0.5.20", 2020));
    auto both = camera("127.0.5.21", "ONVIF_ICAMERA", 80);
    WsDiscoveryResponder both_answers("127.0.5.21", device_service("127.0.5.21", 80));
    auto silent = camera("127.0.5.22", "H264", 8899);

    search();
    EXPECT_EQ(sorted_lines(), (std::vector<Line>{line("127.0.5.20", kCamhi, "blue"),
                                                 line("127.0.5.21", kVideolink, "black"),
                                                 line("127.0.5.22", kIcsee, "green")}));
    // The Probe went out twice; the camera found both ways was asked once.
    EXPECT_EQ(tapo_answers.probes(), 2);
    EXPECT_EQ(device_information_requests(*both), 1);
    EXPECT_EQ(device_information_requests(*tapo), 1);
}

TEST_F(WsDiscovery, EveryServiceAddressOfAReplyInsideTheSweptNetworkIsAsked) {
    // One device reporting two services (an NVR and a camera behind one answer, Hikvision-style 8000).
    auto first = camera("127.0.5.30", "ONVIF-IPNC", 10080);
    auto second = camera("127.0.5.31", "Acme", 8000);
    WsDiscoveryResponder answers("127.0.5.30", [](const std::string& id) {
        return std::vector<std::string>{WsDiscoveryResponder::probe_matches(
            id, {device_service("127.0.5.30", 10080), "http://127.0.5.31:8000/onvif/device_service"})};
    });
    search();
    EXPECT_EQ(sorted_lines(), (std::vector<Line>{line("127.0.5.30", kSetoong, "orange"),
                                                 line("127.0.5.31", kUnknown, "orange")}));
}

TEST_F(WsDiscovery, BrokenHugeAndForeignRepliesAreLeftAndToldOncePerSender) {
    auto good = camera("127.0.5.40", "H264", 8081);
    WsDiscoveryResponder good_answers("127.0.5.40", device_service("127.0.5.40", 8081));
    // A camera outside the swept /24, and one inside it that a foreign reply does not name.
    auto elsewhere = camera("127.0.6.41", "IPCAM", 2020);

    WsDiscoveryResponder broken("127.0.5.42", [](const std::string& id) {
        std::string text = WsDiscoveryResponder::probe_matches(id, {device_service("127.0.5.40", 8081)});
        return std::vector<std::string>{text.substr(0, text.size() / 2), "<<<not xml>>>"};
    });
    // 1 MB: more than any datagram can hold, so it is tried whole (and fails, as on a camera) and
    // then sent as the pieces a sender can put on the wire.
    WsDiscoveryResponder huge("127.0.5.43", [](const std::string& id) {
        std::string text = WsDiscoveryResponder::probe_matches(id, {device_service("127.0.5.40", 8081)});
        text.insert(text.find("<wsd:XAddrs>"), std::string(1 << 20, ' '));
        std::vector<std::string> out{text};
        for (std::size_t at = 0; at < text.size(); at += 65000) out.push_back(text.substr(at, 65000));
        return out;
    });
    WsDiscoveryResponder foreign("127.0.5.44", [](const std::string& id) {
        return std::vector<std::string>{
            WsDiscoveryResponder::probe_matches(id, {device_service("127.0.6.41", 2020)}),
            WsDiscoveryResponder::probe_matches(id, {"http://10.1.2.3/onvif/device_service"}),
        };
    });

    StdoutCapture console;
    search();
    // Only the good camera; the broken ones' content (which names it too) changed nothing.
    EXPECT_EQ(sorted_lines(), (std::vector<Line>{line("127.0.5.40", kIcsee, "green")}));
    EXPECT_EQ(device_information_requests(*good), 1);
    EXPECT_EQ(device_information_requests(*elsewhere), 0);
    EXPECT_GE(huge.probes(), 1);
    const std::string said = console.text();
    for (const char* sender : {"od 127.0.5.42:", "od 127.0.5.43:", "od 127.0.5.44:"})
        EXPECT_EQ(count_of(said, sender), 1) << sender << "\n" << said;
    EXPECT_EQ(count_of(said, "od 127.0.5.40:"), 0) << said;
    EXPECT_NE(said.find("od 127.0.5.44: adres http://127.0.6.41:2020/onvif/device_service leży poza siecią 127.0.5.0/24"),
              std::string::npos)
        << said;
}

TEST_F(WsDiscovery, AProbeNobodyAnswersEndsTheSearchAndEachSearchHasItsOwnMessageId) {
    std::mutex mutex;
    std::vector<std::string> ids;
    WsDiscoveryResponder listener("127.0.5.50", [&](const std::string& id) {
        std::lock_guard lock(mutex);
        ids.push_back(id);
        return std::vector<std::string>{};  // heard, never answered
    });
    search();
    EXPECT_EQ(app->cameras_window() ? sorted_lines().size() : 0u, 0u);
    search();  // closes the empty window; the second search is a new one
    std::lock_guard lock(mutex);
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids[0], ids[1]);  // the resend is the same message
    EXPECT_EQ(ids[2], ids[3]);
    EXPECT_NE(ids[0], ids[2]);
    EXPECT_TRUE(ids[0].starts_with("urn:uuid:")) << ids[0];
}

// A sanitizer's allocator keeps freed memory in quarantine, so resident memory grows by design.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPlainAllocator = false;
#else
constexpr bool kPlainAllocator = true;
#endif

// The index-th of a run of distinct service addresses inside 127.0.5.0/24: every host, then
// the next port.
std::string flood_xaddr(int index, const TcpPorts& ports) {
    return device_service("127.0.5." + std::to_string(1 + index % 254), ports.first_port() + index / 254);
}

// `senders` replies, the i-th from source(i), each naming the next 8 flood addresses on `ports`.
std::vector<ForgedReplies::Reply> forged(const std::string& id, int senders,
                                         const std::function<std::string(int)>& source, const TcpPorts& ports) {
    std::vector<ForgedReplies::Reply> out;
    for (int i = 0; i < senders; ++i) {
        std::vector<std::string> xaddrs;
        for (int k = 0; k < 8; ++k) xaddrs.push_back(flood_xaddr(i * 8 + k, ports));
        out.push_back({source(i), WsDiscoveryResponder::probe_matches(id, xaddrs)});
    }
    return out;
}

TEST_F(WsDiscovery, AForgedFloodIsBoundedInThreadsAndMemoryAndTheRealCamerasAreStillListed) {
    // Two cameras that only WS-Discovery finds, answering before the flood.
    auto tapo = camera("127.0.5.20", "IPCAM", 2020);
    WsDiscoveryResponder tapo_answers("127.0.5.20", device_service("127.0.5.20", 2020));
    auto nvr = camera("127.0.5.21", "ONVIF-IPNC", 8000);
    WsDiscoveryResponder nvr_answers("127.0.5.21", device_service("127.0.5.21", 8000));
    // Then one host forging: 120 senders inside the /24 naming 960 addresses on ports that close
    // at once, and 4000 senders outside it (127.1.x.y) naming 32000 on ports that never answer.
    TcpPorts closing(11000, 4, TcpPorts::Mode::Close);
    TcpPorts hanging(12000, 126, TcpPorts::Mode::Hang);
    ForgedReplies flood(
        [&](const std::string& id) {
            auto out = forged(id, 120, [](int i) { return "127.0.5." + std::to_string(100 + i); }, closing);
            auto outside = forged(
                id, 4000,
                [](int i) { return "127.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1); },
                hanging);
            out.insert(out.end(), outside.begin(), outside.end());
            return out;
        },
        [&] { return !tapo->requests().empty() && !nvr->requests().empty(); });

    StdoutCapture console;
    const long threads_before = ProcessPeaks::threads();
    const long resident_before = ProcessPeaks::resident_kb();
    ProcessPeaks peaks;
    search();
    const long more_threads = peaks.peak_threads() - threads_before;
    const long more_mb = (peaks.peak_resident_kb() - resident_before) / 1024;
    std::fprintf(stderr, "forged flood: %d replies heard, peak %ld threads more, peak %ld MB more\n", flood.sent(),
                 more_threads, more_mb);

    // The search listens for its fixed time: a loaded machine may end that before the forger
    // has sent all of it (it sends no faster than the search reads). What was heard holds
    // every reply from inside the /24 (they go first) and some from outside; the bounds below
    // hold for all of it.
    EXPECT_GT(flood.sent(), 120);
    EXPECT_EQ(sorted_lines(), (std::vector<Line>{line("127.0.5.20", kCamhi, "blue"),
                                                 line("127.0.5.21", kSetoong, "orange")}));
    // Nothing from outside the /24 is asked; from inside, as many addresses as the sweep's own
    // 254 hosts x 3 ports, the two cameras among them.
    EXPECT_EQ(hanging.connections(), 0);
    EXPECT_EQ(closing.addresses_asked(), 254 * 3 - 2);
    // The sweep's 254 probes, and a few dozen for WS-Discovery: not a thread per address.
    EXPECT_LE(more_threads, 254 + 100);
    if (kPlainAllocator) {
        EXPECT_LE(more_mb, 100);
    }
    const std::string said = console.text();
    EXPECT_EQ(count_of(said, "nadawca leży poza siecią 127.0.5.0/24"), 1) << said;
    EXPECT_EQ(count_of(said, "osiągnięto limit 762 adresów usług"), 1) << said;
}

TEST(WsDiscoveryWorkers, NoMoreAskAtOnceThanTheWorkersAndAStopEndsThemAtOnce) {
    // 120 senders inside the /24 naming 960 addresses whose ports take a connection and never
    // answer, asked by queries that would wait a minute for each answer.
    TcpPorts hanging(13000, 4, TcpPorts::Mode::Hang);
    ForgedReplies flood(
        [&](const std::string& id) {
            return forged(id, 120, [](int i) { return "127.0.5." + std::to_string(100 + i); }, hanging);
        },
        [] { return true; });
    auto shared = std::make_shared<discovery::DiscoveryShared>("pl");
    auto settings = std::make_shared<discovery::ProbeSettings>();
    settings->onvif.connect_timeout = 60s;
    settings->onvif.total_timeout = 60s;
    const int workers = static_cast<int>(discovery::kWsDiscoveryWorkers);

    const long threads_before = ProcessPeaks::threads();
    ProcessPeaks peaks;
    auto searches = std::make_unique<discovery::WsDiscoverySearches>();
    ASSERT_TRUE(searches->start(shared, "127.0.5.", settings));
    ASSERT_TRUE(wait_until([&] { return flood.finished() && hanging.connections() >= workers; }, 20s))
        << hanging.connections();
    // Every worker waits for its answer; the other addresses wait for a worker.
    EXPECT_EQ(hanging.connections(), workers);
    EXPECT_EQ(discovery::running_probes(), workers + 1);

    const auto stopping = std::chrono::steady_clock::now();
    searches->stop();
    const auto stopped_after = std::chrono::steady_clock::now() - stopping;
    std::fprintf(stderr, "stop with %d queries waiting for answers: %lld ms\n", workers,
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(stopped_after).count()));
    EXPECT_LT(stopped_after, 20s);
    EXPECT_EQ(discovery::running_probes(), 0);
    // The search, its workers and this sampler.
    EXPECT_LE(peaks.peak_threads() - threads_before, workers + 2);
    EXPECT_EQ(hanging.connections(), workers);  // nothing waiting began on the stop
    EXPECT_TRUE(shared->queue.empty());
}

// Runs a shell command of the test's own namespace; its output.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    return out;
}

TEST_F(WsDiscovery, ALoopbackSearchNeverProbesOnAnotherInterfaceEvenWithADefaultRouteThere) {
    // A stand-in for a real network card inside this namespace: a veth pair carrying the default
    // route, no IPv6 (so that it sends nothing of its own).
    const std::string made = run(
        "ip link add kvr0 type veth peer name kvr1 && { sysctl -qw net.ipv6.conf.kvr0.disable_ipv6=1; "
        "sysctl -qw net.ipv6.conf.kvr1.disable_ipv6=1; true; } && ip addr add 10.99.0.2/24 dev kvr0 && "
        "ip link set kvr0 up && ip link set kvr1 up && ip route add default via 10.99.0.1 && echo made");
    if (made.find("made") == std::string::npos) GTEST_SKIP() << "cannot make a veth pair here: " << made;
    const auto sent_on_kvr0 = [] {
        std::ifstream counter("/sys/class/net/kvr0/statistics/tx_packets");
        long packets = -1;
        counter >> packets;
        return packets;
    };
    const long before = sent_on_kvr0();
    auto tapo = camera("127.0.5.60", "IPCAM", 2020);
    WsDiscoveryResponder answers("127.0.5.60", device_service("127.0.5.60", 2020));
    search();
    EXPECT_EQ(sorted_lines(), (std::vector<Line>{line("127.0.5.60", kCamhi, "blue")}));
    EXPECT_EQ(answers.probes(), 2);
    EXPECT_EQ(sent_on_kvr0(), before);
    run("ip link del kvr0");
}

}  // namespace
