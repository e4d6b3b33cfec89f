// What one WS-Discovery search takes from the replies it hears: senders inside the swept /24
// only, 8 service addresses per sender, as many in all as the sweep's 254 hosts x 3 ports.
#include <gtest/gtest.h>

#include <string>

#include "discovery/ws_discovery_budget.h"

namespace kavrel::discovery {
namespace {

using Verdict = ReplyBudget::Verdict;

TEST(ReplyBudget, HearsOnlySendersTheSweepCovers) {
    const ReplyBudget budget("192.168.1.");
    for (const char* sender : {"192.168.1.1", "192.168.1.57", "192.168.1.254"})
        EXPECT_TRUE(budget.hears(sender)) << sender;
    for (const char* sender : {"192.168.1.0", "192.168.1.255", "192.168.2.5", "192.168.10.5", "10.0.0.1", "127.0.0.1",
                               "", "192.168.1.", "192.168.1.5.1"})
        EXPECT_FALSE(budget.hears(sender)) << sender;
}

TEST(ReplyBudget, EightFromOneSenderAndAsManyInAllAsTheSweepAsks) {
    EXPECT_EQ(kMaxAddressesPerSearch, 762);
    ReplyBudget budget("10.0.0.");
    // One sender: 8, then no more from it; another still has its own 8.
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(budget.verdict("10.0.0.1"), Verdict::Take) << i;
        budget.take("10.0.0.1");
    }
    EXPECT_EQ(budget.verdict("10.0.0.1"), Verdict::SenderFull);
    EXPECT_EQ(budget.verdict("10.0.0.2"), Verdict::Take);
    // Filled by 95 senders of 8 and 2 from one more: 762 in all.
    for (int host = 2; host <= 95; ++host)
        for (int i = 0; i < 8; ++i) budget.take("10.0.0." + std::to_string(host));
    EXPECT_EQ(budget.taken(), 760);
    EXPECT_FALSE(budget.full());
    budget.take("10.0.0.96");
    EXPECT_EQ(budget.verdict("10.0.0.96"), Verdict::Take);
    budget.take("10.0.0.96");
    EXPECT_TRUE(budget.full());
    EXPECT_EQ(budget.taken(), 762);
    // Then nothing more from anyone, a full sender included.
    for (const char* sender : {"10.0.0.96", "10.0.0.200", "10.0.0.1"})
        EXPECT_EQ(budget.verdict(sender), Verdict::SearchFull) << sender;
}

}  // namespace
}  // namespace kavrel::discovery
