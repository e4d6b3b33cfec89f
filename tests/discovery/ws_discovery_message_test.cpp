// WS-Discovery's messages and the rules around them: the Probe, reading ProbeMatches as cameras
// write them (and as they should not), service addresses, and the interface a Probe goes out on.
#include <gtest/gtest.h>

#include <variant>

#include "discovery/ws_discovery_message.h"

namespace kavrel::discovery {
namespace {

// Feeds literal messages, addresses and interface lists to the discovery functions and compares
// their results, with no socket opened. The envelope helper wraps a body in a SOAP envelope whose
// prefix the caller picks, so that replies can differ in prefix while keeping their structure.
// Reply tests pass such text to parse_probe_matches and look at which alternative of the returned
// variant they get. The later tests follow what happens to an address: parse_xaddr splits it,
// host_in_sweep limits it to the searched network, and choose_interface_for_sweep picks the card
// for that network. The tests share no state and can run in any order.
std::string envelope(const std::string& body, const std::string& prefix = "s") {
    return "<" + prefix + ":Envelope xmlns:" + prefix + "=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"><" + prefix + ":Body>" + body + "</" +
           prefix + ":Body></" + prefix + ":Envelope>";
}

struct ReplyCase {
    const char* name;
    std::string datagram;
    // The alternative held here also selects the check: a list means the reply must be read and
    // give these addresses in this order, a ReplyFault means it must be refused for that reason.
    std::variant<std::vector<std::string>, ReplyFault> expected;
};

// Element prefixes vary between the rows, and one row binds them to the namespace "x", so the
// reader has to go by local names. A match without XAddrs adds nothing and does not spoil its
// neighbour. The oversized row is well-formed, which leaves its length as the reason to refuse it.
TEST(ProbeMatchesReading, TableOfReplies) {
    const ReplyCase cases[] = {
        {"one match", envelope("<d:ProbeMatches><d:ProbeMatch><d:XAddrs>http://192.168.1.5/onvif/device_service"
                               "</d:XAddrs></d:ProbeMatch></d:ProbeMatches>"),
         std::vector<std::string>{"http://192.168.1.5/onvif/device_service"}},
        {"two addresses parted by blanks and line breaks, other prefixes",
         envelope("<wsdd:ProbeMatches xmlns:wsdd=\"x\"><wsdd:ProbeMatch><wsdd:XAddrs>\n  http://10.0.0.7:2020/a \r\n"
                  "\thttp://[fe80::1]/b  </wsdd:XAddrs></wsdd:ProbeMatch></wsdd:ProbeMatches>",
                  "SOAP-ENV"),
         std::vector<std::string>{"http://10.0.0.7:2020/a", "http://[fe80::1]/b"}},
        {"two matches, one without XAddrs",
         envelope("<ProbeMatches xmlns=\"x\"><ProbeMatch/><ProbeMatch><XAddrs>http://1.2.3.4/</XAddrs></ProbeMatch>"
                  "</ProbeMatches>"),
         std::vector<std::string>{"http://1.2.3.4/"}},
        {"cut short", envelope("<d:ProbeMatches><d:ProbeMatch>").substr(0, 120), ReplyFault::NotWellFormed},
        {"not XML", "\x01\x02garbage", ReplyFault::NotWellFormed},
        {"empty", "", ReplyFault::NotWellFormed},
        {"another message", envelope("<d:Probe/>"), ReplyFault::NotProbeMatches},
        {"no envelope", "<ProbeMatches/>", ReplyFault::NotProbeMatches},
        {"over 64 KiB",
         envelope("<d:ProbeMatches><!--" + std::string(64 * 1024, 'x') + "--></d:ProbeMatches>"),
         ReplyFault::TooLarge},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = parse_probe_matches(c.datagram);
        if (const auto* fault = std::get_if<ReplyFault>(&c.expected)) {
            // Must be an ASSERT: std::get below throws when the variant holds the other
            // alternative.
            ASSERT_TRUE(std::holds_alternative<ReplyFault>(got));
            EXPECT_EQ(std::get<ReplyFault>(got), *fault);
        } else {
            ASSERT_TRUE(std::holds_alternative<ProbeMatches>(got));
            EXPECT_EQ(std::get<ProbeMatches>(got).xaddrs, std::get<std::vector<std::string>>(c.expected));
        }
    }
    // Exactly 64 KiB is still read.
    std::string at_limit = envelope("<d:ProbeMatches><!--FILL--></d:ProbeMatches>");
    // Taking out the 4 letters of FILL and putting in limit - size + 4 lands exactly on the limit.
    // The text starts at 194 bytes, so for 65536 the fill is 65346: 194 - 4 + 65346 = 65536. The
    // fill sits inside an XML comment and leaves the message's content alone.
    at_limit.replace(at_limit.find("FILL"), 4, std::string(kMaxProbeReplyBytes - at_limit.size() + 4, 'x'));
    ASSERT_EQ(at_limit.size(), kMaxProbeReplyBytes);
    // A ProbeMatches element with no match in it still counts as a reply that was read.
    EXPECT_TRUE(std::holds_alternative<ProbeMatches>(parse_probe_matches(at_limit)));
}

TEST(ProbeMessage, CarriesItsMessageIdAndAsksForOnvifDevices) {
    // All-zero input shows which bits are forced on, all-one input which are forced off. Byte 6
    // becomes 0x40 or 0x4f and byte 8 becomes 0x80 or 0xbf, the version 4 and variant marks of a
    // UUID; the other bits pass through.
    const unsigned char zeros[16] = {};
    const unsigned char ones[16] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    EXPECT_EQ(message_id_from_bytes(zeros), "urn:uuid:00000000-0000-4000-8000-000000000000");
    EXPECT_EQ(message_id_from_bytes(ones), "urn:uuid:ffffffff-ffff-4fff-bfff-ffffffffffff");
    const std::string probe = probe_message("urn:uuid:00000000-0000-4000-8000-000000000000");
    EXPECT_NE(probe.find("<a:MessageID>urn:uuid:00000000-0000-4000-8000-000000000000</a:MessageID>"),
              std::string::npos);
    // Compared as text, so renaming a prefix in the Probe fails here even if the XML means the
    // same.
    EXPECT_NE(probe.find("<d:Types>tds:Device dn:NetworkVideoTransmitter</d:Types>"), std::string::npos);
    // Our own Probe is no reply.
    EXPECT_EQ(std::get<ReplyFault>(parse_probe_matches(probe)), ReplyFault::NotProbeMatches);
}

// The scheme may be in capitals, a missing port means 80, and a port must be a whole number from 1
// to 65535. A colon with no digits after it is refused, not read as 80.
TEST(ServiceAddressRule, OnlyHttpWithADottedIpv4Host) {
    struct Case {
        const char* xaddr;
        std::optional<ServiceAddress> expected;
    };
    const Case cases[] = {
        {"http://192.168.1.5/onvif/device_service", ServiceAddress{"192.168.1.5", 80}},
        {"HTTP://192.168.1.5:2020/onvif/device_service", ServiceAddress{"192.168.1.5", 2020}},
        {"http://192.168.1.5:8000", ServiceAddress{"192.168.1.5", 8000}},
        {"http://192.168.1.5:10080?x", ServiceAddress{"192.168.1.5", 10080}},
        {"https://192.168.1.5/onvif", std::nullopt},
        {"http://camera.local/onvif", std::nullopt},
        {"http://[fe80::1]/onvif", std::nullopt},
        {"http://192.168.1.5:0/", std::nullopt},
        {"http://192.168.1.5:65536/", std::nullopt},
        {"http://192.168.1.5:/", std::nullopt},
        {"http://192.168.1.5:80x/", std::nullopt},
        {"http://user@192.168.1.5/", std::nullopt},
        {"http://192.168.1.256/", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_xaddr(c.xaddr), c.expected) << c.xaddr;
}

TEST(ServiceAddressRule, HostMustBeOneTheSweepCovers) {
    EXPECT_TRUE(host_in_sweep("192.168.1.1", "192.168.1."));
    EXPECT_TRUE(host_in_sweep("192.168.1.254", "192.168.1."));
    for (const char* host : {"192.168.1.0", "192.168.1.255", "192.168.10.5", "192.168.2.5", "192.168.1.05",
                             "192.168.1.", "10.0.0.1"})
        EXPECT_FALSE(host_in_sweep(host, "192.168.1.")) << host;
    // Every string begins with an empty one, so a bare prefix comparison would let any host
    // through here.
    EXPECT_FALSE(host_in_sweep("192.168.1.5", ""));
}

// An interface qualifies when it is up, its network holds the whole swept /24, and its loopback
// flag agrees with the base. Among those that qualify the longest prefix wins, whatever the list
// order: for "192.168.7." eth2's /24 beats eth0's /16, though eth0 is listed first.
TEST(ProbeInterface, TheOneHoldingTheSweptNetworkAndLoopbackOnlyForLoopback) {
    const std::vector<InterfaceAddress> computer{
        {"lo", 1, "127.0.0.1", 8, true, true},
        {"eth0", 2, "192.168.1.57", 16, false, true},
        {"wlan0", 3, "10.0.0.8", 24, false, true},
        {"eth1", 4, "172.16.5.3", 24, false, false},  // down
        {"eth2", 5, "192.168.7.3", 24, false, true},
    };
    struct Case {
        const char* base;
        const char* name;  // nullptr: none
    };
    const Case cases[] = {
        {"127.0.5.", "lo"},       // loopback's /8 holds it
        {"127.0.0.", "lo"},
        {"192.168.1.", "eth0"},   // its own /24
        {"192.168.7.", "eth2"},   // its own /24, before eth0's /16 that also holds it
        {"192.168.9.", "eth0"},   // eth0's /16 holds it
        {"10.0.0.", "wlan0"},
        {"10.0.1.", nullptr},     // wlan0 is a /24 of another network
        {"172.16.5.", nullptr},   // only on an interface that is down
        {"8.8.8.", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const auto chosen = choose_interface_for_sweep(computer, c.base);
        // Both sides become strings, with "(none)" for no interface, because a std::string must
        // not be built from a null pointer and a failure then prints readable names.
        EXPECT_EQ(chosen ? chosen->name.c_str() : std::string("(none)"), std::string(c.name ? c.name : "(none)"))
            << c.base;
    }
    // A loopback base never goes to a real card, even one numbered in 127/8; a real base never to loopback.
    const std::vector<InterfaceAddress> odd{{"eth9", 9, "127.0.5.2", 24, false, true},
                                            {"lo", 1, "192.168.3.1", 24, true, true}};
    // Both entries are up and each one's /24 is one of the two bases, so the loopback flag alone
    // has to rule them out.
    EXPECT_FALSE(choose_interface_for_sweep(odd, "127.0.5."));
    EXPECT_FALSE(choose_interface_for_sweep(odd, "192.168.3."));
}

}  // namespace
}  // namespace kavrel::discovery
