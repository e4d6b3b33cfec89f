#include "discovery/ws_discovery_budget.h"

#include "discovery/ws_discovery_message.h"

namespace kavrel::discovery {

bool ReplyBudget::hears(std::string_view sender) const { return host_in_sweep(sender, base_); }

ReplyBudget::Verdict ReplyBudget::verdict(const std::string& sender) const {
    if (full()) return Verdict::SearchFull;
    const auto counted = per_sender_.find(sender);
    if (counted != per_sender_.end() && counted->second >= kMaxAddressesPerSender) return Verdict::SenderFull;
    return Verdict::Take;
}

void ReplyBudget::take(const std::string& sender) {
    ++per_sender_[sender];
    ++taken_;
}

}  // namespace kavrel::discovery
