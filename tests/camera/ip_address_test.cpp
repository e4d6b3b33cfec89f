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

}  // namespace
