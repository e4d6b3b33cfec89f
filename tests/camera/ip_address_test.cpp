#include <gtest/gtest.h>

#include "camera/ip_address.h"

namespace {

struct IpCase {
    const char* text;
    bool valid;
};

class ValidateIp : public testing::TestWithParam<IpCase> {};

TEST_P(ValidateIp, AcceptsOnlyFourDecimalPartsUpTo255) {
    EXPECT_EQ(kavrel::validate_ip(GetParam().text), GetParam().valid) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Table, ValidateIp,
    testing::Values(IpCase{"192.168.1.10", true}, IpCase{"0.0.0.0", true}, IpCase{"255.255.255.255", true},
                    IpCase{"01.02.03.004", true}, IpCase{"192.168.001.010", true}, IpCase{"127.0.0.1", true},
                    IpCase{"000000000000001.0.0.0", true},
                    IpCase{"", false}, IpCase{"256.1.1.1", false}, IpCase{"1.2.3", false},
                    IpCase{"1.2.3.4.5", false}, IpCase{"1..3.4", false}, IpCase{".1.2.3", false},
                    IpCase{"1.2.3.", false}, IpCase{" 1.2.3.4", false}, IpCase{"1.2.3.4 ", false},
                    IpCase{"1.2. 3.4", false}, IpCase{"+1.2.3.4", false}, IpCase{"-1.2.3.4", false},
                    IpCase{"1.2.3.a", false}, IpCase{"1.2.3.0x1", false}, IpCase{"99999999999999999999.1.1.1", false},
                    IpCase{"1,2,3,4", false}, IpCase{"１.2.3.4", false}));

struct CanonicalCase {
    const char* text;
    const char* expected;
};

class CanonicalIpv4 : public testing::TestWithParam<CanonicalCase> {};

TEST_P(CanonicalIpv4, WritesEachPartInDecimalWithoutLeadingZeros) {
    EXPECT_EQ(kavrel::canonical_ipv4(GetParam().text), GetParam().expected) << '"' << GetParam().text << '"';
}

// The parts are read in decimal, as validate_ip reads them: 010 is ten, never octal eight, and
// 008 an address, not a name. Text validate_ip refuses stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Table, CanonicalIpv4,
    testing::Values(CanonicalCase{"192.168.001.010", "192.168.1.10"}, CanonicalCase{"192.168.1.010", "192.168.1.10"},
                    CanonicalCase{"010.008.009.0255", "10.8.9.255"}, CanonicalCase{"000.00.0.000", "0.0.0.0"},
                    CanonicalCase{"000000000000001.0.0.0", "1.0.0.0"}, CanonicalCase{"127.0.24.010", "127.0.24.10"},
                    CanonicalCase{"192.168.1.10", "192.168.1.10"}, CanonicalCase{"255.255.255.255", "255.255.255.255"},
                    CanonicalCase{"", ""}, CanonicalCase{"0256.1.1.1", "0256.1.1.1"},
                    CanonicalCase{"01.02.03", "01.02.03"}, CanonicalCase{"01.2.3.4.5", "01.2.3.4.5"},
                    CanonicalCase{" 01.2.3.4", " 01.2.3.4"}, CanonicalCase{"0x0A.0.0.1", "0x0A.0.0.1"},
                    CanonicalCase{"cam.local", "cam.local"}, CanonicalCase{"fe80::01", "fe80::01"},
                    CanonicalCase{"[::1]", "[::1]"}));

}  // namespace
