// The camera search's pure rules: the swept addresses, the labels, the colours, the lines.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "app/texts.h"
#include "discovery/discovery_queue.h"
#include "discovery/discovery_rules.h"
#include "discovery/route_table.h"

namespace kavrel::discovery {
namespace {

// Feeds fixed inputs to the plain functions behind the camera search and compares their exact
// results, with no network or window involved. They pick an interface from a route table, turn an
// address into a range of hosts, map a manufacturer to a label, and give that label a colour and a
// line. The label constants are shared: they are the expected keys, the input to the translation
// lookup and sample labels. The last test instead loads the results queue from several threads and
// drains it after they finish.
const std::string kCamhi = "kamera CamhiPro__|__login: admin__|__domyślne hasło:brak";
// The separators differ from label to label, here with spaces around the login part. The tests
// compare whole strings, so evening them out would break the match.
const std::string kIcsee = "kamera ICSee/xmeye__|__ login: admin __|__domyślne hasło:brak";
const std::string kVideolink = "kamera Videolink__|__login: admin__|__domyślne hasło:908172";
const std::string kSetoong = "kamera Setoong|__login: admin__|__domyślne hasło:908172";
const std::string kUnknown = "Nieznana kamera";

TEST(BaseAddress, FirstThreeNumbersWithTheirDotsWhateverTheMask) {
    // The mask is never asked: a.b.c.57 in a /16 still gives a.b.c.
    EXPECT_EQ(base_address_of("172.16.3.57"), "172.16.3.");
    EXPECT_EQ(base_address_of("192.168.1.1"), "192.168.1.");
    EXPECT_EQ(base_address_of("10.0.0.255"), "10.0.0.");
    // Nothing is repaired: a trailing space, an empty number or 256 gives no base at all.
    for (const char* bad : {"", "10.0.0", "10.0.0.256", "a.b.c.d", "10.0.0.1 ", "10..0.1"})
        EXPECT_EQ(base_address_of(bad), std::nullopt) << bad;
}

TEST(BaseAddress, SweepCoversHostsOneTo254InOrderNeverZeroOr255) {
    const std::vector<std::string> addresses = sweep_addresses("172.16.3.");
    // ASSERT stops the test here, because front() and index 56 below need a filled vector.
    ASSERT_EQ(addresses.size(), 254u);
    EXPECT_EQ(addresses.front(), "172.16.3.1");
    EXPECT_EQ(addresses[56], "172.16.3.57");  // the computer's own address like any other
    EXPECT_EQ(addresses.back(), "172.16.3.254");
    for (std::size_t i = 0; i < addresses.size(); ++i) EXPECT_EQ(addresses[i], "172.16.3." + std::to_string(i + 1));
}

TEST(BaseAddress, SettingMustBeThreeNumbersEachFollowedByADot) {
    for (const char* good : {"127.0.5.", "192.168.1.", "0.0.0."}) EXPECT_TRUE(is_base_address(good)) << good;
    // The last dot is required because the host number is appended directly to the base, and a
    // fourth number is refused.
    for (const char* bad : {"", "127.0.5", "127.0.5.1", "127.0.", "127.0.256.", "127.0.5..", "a.b.c.", " 127.0.5."})
        EXPECT_FALSE(is_base_address(bad)) << bad;
}

TEST(Manufacturer, TrimmedThenComparedExactly) {
    // Only the outer whitespace goes. Case, inner spaces and hyphen versus underscore all count,
    // and "H2640" shows that a matching prefix is not enough.
    const std::pair<const char*, const std::string*> cases[] = {
        {"IPCAM", &kCamhi},          {"  IPCAM  ", &kCamhi},       {"\tIPCAM\r\n", &kCamhi},
        {"ipcam", &kUnknown},        {"IPCam", &kUnknown},         {"H264", &kIcsee},
        {"ONVIF_ICAMERA", &kVideolink}, {"ONVIF-IPNC", &kSetoong}, {"ONVIF_IPNC", &kUnknown},
        {"IP CAM", &kUnknown},       {"", &kUnknown},              {"   ", &kUnknown},
        {"Camsim", &kUnknown},       {"H2640", &kUnknown},
    };
    for (const auto& [manufacturer, key] : cases) EXPECT_EQ(label_key_for_manufacturer(manufacturer), *key) << manufacturer;
}

TEST(Colour, SameForBothLanguagesOfEveryLabel) {
    const std::pair<const std::string*, std::string_view> cases[] = {
        {&kCamhi, "blue"}, {&kIcsee, "green"}, {&kVideolink, "black"}, {&kSetoong, "orange"}, {&kUnknown, "orange"}};
    // Setoong and unknown cameras share orange, so they share the tag "seto" too.
    const std::map<std::string_view, std::string_view> tag_of_colour = {
        {"blue", "camh"}, {"green", "ices"}, {"black", "vid"}, {"orange", "seto"}};
    for (const auto& [key, colour] : cases) {
        for (const char* language : {"Polski", "English"}) {
            const ColourTag& tag = colour_tag_for_label(text_for(language, *key));
            EXPECT_EQ(tag.colour, colour) << language << " " << *key;
            EXPECT_EQ(tag.tag, tag_of_colour.at(colour)) << language << " " << *key;
        }
    }
    // First rule that matches wins.
    EXPECT_EQ(colour_tag_for_label("ICSee CamhiPro Videolink").colour, "blue");
    // The order of the rules decides, not the position in the text: Videolink comes first here,
    // yet green wins.
    EXPECT_EQ(colour_tag_for_label("Videolink ICSee").colour, "green");
    // Matching is case-sensitive, so this falls through to the orange default.
    EXPECT_EQ(colour_tag_for_label("camhipro").colour, "orange");
}

TEST(Line, FixedPolishPartsAroundAddressAndLabel) {
    EXPECT_EQ(camera_line("192.168.1.23", kVideolink),
              "Adres IP: 192.168.1.23 | kamera Videolink__|__login: admin__|__domyślne hasło:908172\n");
    EXPECT_EQ(camera_line("10.0.0.9", "Unknown camera"), "Adres IP: 10.0.0.9 | Unknown camera\n");
}

TEST(RouteTable, DefaultRouteWithTheLowestMetric) {
    const std::string header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    struct Case {
        const char* name;
        std::string lines;
        std::optional<std::string> expected;
    };
    // A row counts when its destination is 00000000 and its flags hold both up (1) and gateway
    // (2), so 0003 passes while 0002 and 0001 fail. In the metric case wlan0 is listed first with
    // 600, but eth1 wins with 100.
    const Case cases[] = {
        {"one default", "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                        "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
         "eth0"},
        {"lowest metric wins", "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                               "eth1\t00000000\t010010AC\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
         "eth1"},
        {"only a local network", "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n", std::nullopt},
        {"default route down", "eth0\t00000000\t0101A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n", std::nullopt},
        {"default without gateway flag", "tun0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n",
         std::nullopt},
        {"empty table", "", std::nullopt},
        {"garbage line skipped", "junk\n eth0\t00000000\t0101A8C0\t0003\t0\t0\t5\t00000000\t0\t0\t0\n", "eth0"},
    };
    for (const Case& c : cases) EXPECT_EQ(default_route_interface(header + c.lines), c.expected) << c.name;
    // Here even the header is absent, unlike in the "empty table" case.
    EXPECT_EQ(default_route_interface(""), std::nullopt);
}

TEST(Queue, FirstInFirstOutAcrossThreads) {
    DiscoveryQueue queue;
    // An empty queue answers at once instead of waiting, which is what ends the draining loop
    // below.
    EXPECT_EQ(queue.take(), std::nullopt);
    std::vector<std::thread> producers;
    for (int t = 0; t < 8; ++t)
        producers.emplace_back([&queue, t] {
            // The address carries the producer's number and the label its running count.
            for (int i = 0; i < 100; ++i) queue.put({std::to_string(t), std::to_string(i)});
        });
    // Joining first means that an empty queue below really is the end, not a pause between puts.
    for (auto& p : producers) p.join();
    std::map<std::string, int> next;  // each producer's items come out in its own order
    int taken = 0;
    while (auto found = queue.take()) {
        // A producer's counter starts at 0 on first use, so the third item from producer 5 must be
        // labelled "2".
        EXPECT_EQ(found->label, std::to_string(next[found->address]++));
        ++taken;
    }
    // 8 producers times 100 items. Losing a producer's last items would not disturb the order
    // check, but it would show here.
    EXPECT_EQ(taken, 800);
    EXPECT_TRUE(queue.empty());
}

}  // namespace
}  // namespace kavrel::discovery
