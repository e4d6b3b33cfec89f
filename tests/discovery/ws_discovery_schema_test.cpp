// The Probe we multicast, and the ProbeMatches the simulated camera answers with, against the
// WS-Discovery schema (tests/onvif/schemas, validated offline).
#include <gtest/gtest.h>

#include "discovery/ws_discovery_message.h"
#include "validator.h"
#include "ws_discovery_responder.h"

namespace {

TEST(WsDiscoverySchema, ProbeAndProbeMatchesAreValid) {
    const unsigned char bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const std::string id = kavrel::discovery::message_id_from_bytes(bytes);
    const auto result = kavrel::onvif::testing::validate_soap({
        {"probe.xml", kavrel::discovery::probe_message(id)},
        {"probe-matches.xml", camsim::onvif::WsDiscoveryResponder::probe_matches(
                                  id, {"http://127.0.5.20:2020/onvif/device_service", "http://127.0.5.21/x"})},
    });
    EXPECT_EQ(result.exit_code, 0) << result.output;
    // The validator does see this schema: a misspelt element fails.
    std::string wrong = kavrel::discovery::probe_message(id);
    wrong.replace(wrong.find("d:Types>"), 8, "d:Typez>");
    wrong.replace(wrong.find("d:Types>"), 8, "d:Typez>");
    EXPECT_NE(kavrel::onvif::testing::validate_soap({{"wrong.xml", wrong}}).exit_code, 0);
}

}  // namespace
