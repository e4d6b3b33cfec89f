#include "camera/kept_cameras_rules.h"

#include <gtest/gtest.h>

namespace {

using kavrel::KeptCamera;

std::vector<KeptCamera> cameras(int n) {
    std::vector<KeptCamera> list;
    for (int i = 0; i < n; ++i) list.push_back({"Camhi", "10.0.0." + std::to_string(i), "admin"});
    return list;
}

TEST(KeptCamerasRules, NewestFirstOneEntryPerAddressAtMostTheLimit) {
    struct Case {
        const char* name;
        std::vector<KeptCamera> before;
        KeptCamera added;
        std::vector<std::string> first_addresses;
        std::size_t size;
        std::vector<std::string> dropped;
    };
    const Case cases[] = {
        {"into an empty list", {}, {"Camhi", "1.2.3.4", "a"}, {"1.2.3.4"}, 1, {}},
        {"a new address goes first", cameras(2), {"Setoong", "1.2.3.4", "b"}, {"1.2.3.4", "10.0.0.0", "10.0.0.1"}, 3, {}},
        {"a known address moves up, with its new data", cameras(3), {"Videolink", "10.0.0.2", "new"},
         {"10.0.0.2", "10.0.0.0", "10.0.0.1"}, 3, {}},
        {"the twenty-first drops the oldest", cameras(20), {"Camhi", "1.2.3.4", "a"}, {"1.2.3.4", "10.0.0.0"}, 20,
         {"10.0.0.19"}},
        {"a known address in a full list drops nothing", cameras(20), {"Camhi", "10.0.0.19", "a"},
         {"10.0.0.19", "10.0.0.0"}, 20, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> dropped;
        const std::vector<KeptCamera> after = kavrel::put_first(c.before, c.added, dropped);
        EXPECT_EQ(after.size(), c.size) << c.name;
        EXPECT_EQ(after.front(), c.added) << c.name;
        for (std::size_t i = 0; i < c.first_addresses.size(); ++i)
            EXPECT_EQ(after[i].address, c.first_addresses[i]) << c.name << " #" << i;
        EXPECT_EQ(dropped, c.dropped) << c.name;
    }
}

TEST(KeptCamerasRules, ForgettingAndFinding) {
    const std::vector<KeptCamera> list = cameras(3);
    const std::vector<KeptCamera> after = kavrel::without(list, "10.0.0.1");
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(kavrel::find_kept(after, "10.0.0.1"), nullptr);
    ASSERT_NE(kavrel::find_kept(after, "10.0.0.2"), nullptr);
    EXPECT_EQ(kavrel::find_kept(after, "10.0.0.2")->address, "10.0.0.2");
    EXPECT_EQ(kavrel::without(list, "9.9.9.9").size(), 3u);
}

}  // namespace
