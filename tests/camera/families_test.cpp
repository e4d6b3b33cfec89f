#include <gtest/gtest.h>

#include "app/texts.h"
#include "camera/families.h"
#include "camera/rtsp_address.h"

namespace {

using kavrel::generate_rtsp_url;

struct UrlCase {
    const char* family;
    const char* ip;
    const char* password;
    const char* expected;  // nullptr: no address
};

class GenerateRtspUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(GenerateRtspUrl, FormsTheFamilyAddress) {
    const UrlCase& c = GetParam();
    const auto url = generate_rtsp_url(c.family, c.ip, c.password);
    if (c.expected == nullptr) {
        EXPECT_FALSE(url.has_value()) << *url;
    } else {
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(*url, c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, GenerateRtspUrl,
    testing::Values(
        UrlCase{"Camhi", "192.168.1.10", "", "rtsp://admin:@192.168.1.10:554/11"},
        UrlCase{"ICSEE/XMeye", "10.0.0.7", "abc123",
                "rtsp://admin:abc123@10.0.0.7:554/user=admin_password=Qe7mRk2x_channel=0_stream=0.sdp?real_stream"},
        UrlCase{"Videolink", "10.0.0.8", "908172", "rtsp://admin:908172@10.0.0.8:554/stream0"},
        UrlCase{"Setoong", "10.0.0.9", "908172", "rtsp://admin:908172@10.0.0.9:554/mpeg4"},
        // The address goes in exactly as typed.
        UrlCase{"Camhi", "192.168.001.010", "x", "rtsp://admin:x@192.168.001.010:554/11"},
        // Characters that would break the address are escaped in the user part.
        UrlCase{"Camhi", "10.0.0.1", "p@ss:w/rd", "rtsp://admin:p%40ss%3Aw%2Frd@10.0.0.1:554/11"},
        UrlCase{"Camhi", "10.0.0.1", "a b\"c%", "rtsp://admin:a%20b%22c%25@10.0.0.1:554/11"},
        UrlCase{"Camhi", "10.0.0.1", "zażółć", "rtsp://admin:za%C5%BC%C3%B3%C5%82%C4%87@10.0.0.1:554/11"},
        // Only the four exact family keys.
        UrlCase{"Wybierz Kamerę", "10.0.0.1", "x", nullptr}, UrlCase{"camhi", "10.0.0.1", "x", nullptr},
        UrlCase{"Camhi ", "10.0.0.1", "x", nullptr}, UrlCase{"", "10.0.0.1", "x", nullptr}));

TEST(Families, OrderPortsAndLabelsAreTheKnownOnes) {
    const auto& families = kavrel::CAMERAS();
    ASSERT_EQ(families.size(), 4u);
    const std::vector<std::pair<std::string, int>> expected = {
        {"ICSEE/XMeye", 8899}, {"Camhi", 8080}, {"Videolink", 80}, {"Setoong", 80}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(families[i].key, expected[i].first);
        EXPECT_EQ(families[i].port, expected[i].second);
        // Every discovery label is a key of the text table in both languages.
        for (const std::string& language : kavrel::language_names())
            EXPECT_NO_THROW(kavrel::text_for(language, families[i].label_key)) << families[i].label_key;
    }
}

TEST(RtspAddress, RedactsOnlyThePassword) {
    EXPECT_EQ(kavrel::redact_rtsp_url("rtsp://admin:p%40ss@10.0.0.1:554/11"), "rtsp://admin:***@10.0.0.1:554/11");
    EXPECT_EQ(kavrel::redact_rtsp_url("rtsp://admin:@10.0.0.1:554/11"), "rtsp://admin:***@10.0.0.1:554/11");
    EXPECT_EQ(kavrel::redact_rtsp_url("rtsp://10.0.0.1:554/a@b"), "rtsp://10.0.0.1:554/a@b");
}

struct HostCase {
    const char* url;
    const char* expected;
};

class CanonicalHost : public testing::TestWithParam<HostCase> {};

TEST_P(CanonicalHost, RewritesOnlyTheHost) {
    EXPECT_EQ(kavrel::with_canonical_host(GetParam().url), GetParam().expected) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CanonicalHost,
    testing::Values(
        HostCase{"rtsp://admin:x@192.168.001.010:554/11", "rtsp://admin:x@192.168.1.10:554/11"},
        // User, password (zeros and escapes too), port and path stay byte for byte.
        HostCase{"rtsp://admin:p%40ss%3Aw%2F010@010.0.0.01:0554/user=admin_password=007_channel=0_stream=0.sdp"
                 "?real_stream",
                 "rtsp://admin:p%40ss%3Aw%2F010@10.0.0.1:0554/user=admin_password=007_channel=0_stream=0.sdp"
                 "?real_stream"},
        HostCase{"rtsp://admin:@010.0.0.1:554/11", "rtsp://admin:@10.0.0.1:554/11"},
        HostCase{"rtsp://010.0.0.1:554/a@010.0.0.1", "rtsp://10.0.0.1:554/a@010.0.0.1"},
        HostCase{"rtsp://010.0.0.1/11", "rtsp://10.0.0.1/11"}, HostCase{"rtsp://010.0.0.1", "rtsp://10.0.0.1"},
        // Nothing else is touched.
        HostCase{"rtsp://admin:x@192.168.1.10:554/11", "rtsp://admin:x@192.168.1.10:554/11"},
        HostCase{"rtsp://admin:x@cam010.local:554/11", "rtsp://admin:x@cam010.local:554/11"},
        HostCase{"rtsp://admin:x@0256.0.0.1:554/11", "rtsp://admin:x@0256.0.0.1:554/11"},
        HostCase{"rtsp://admin:x@[::1]:554/11", "rtsp://admin:x@[::1]:554/11"},
        HostCase{"010.0.0.1:554/11", "010.0.0.1:554/11"}, HostCase{"", ""}));

}  // namespace
