/*
 * Checks the preset record functions without a window or camera: lookup by name, the names offered
 * in the list, the test for missing session data and the naming of new presets. Absent and empty
 * texts are kept apart throughout, since an empty text counts as a value.
 */
#include <gtest/gtest.h>

#include "presets/preset_record.h"

namespace {

using kavrel::PresetRecord;

// Passing nullopt as the name makes a nameless record; the token is "T" unless given.
PresetRecord named(std::optional<std::string> name, std::optional<std::string> token = "T") {
    return {"127.0.0.1", 8899, "admin", "pw", std::move(token), std::move(name)};
}

TEST(PresetSelection, FirstExactNameWinsAndAbsentNamesNeverMatch) {
    const std::vector<PresetRecord> presets = {named(std::nullopt, "N0"), named("Gate", "G1"), named("", "E"),
                                               named("Gate", "G2"), named("gate", "g")};
    ASSERT_NE(kavrel::find_selected(presets, "Gate"), nullptr);
    EXPECT_EQ(kavrel::find_selected(presets, "Gate")->token, "G1");
    EXPECT_EQ(kavrel::find_selected(presets, "gate")->token, "g");
    // An empty name is a value: the empty text selects it, never the nameless record.
    EXPECT_EQ(kavrel::find_selected(presets, "")->token, "E");
    EXPECT_EQ(kavrel::find_selected(presets, "Gate "), nullptr);
    EXPECT_EQ(kavrel::find_selected({}, ""), nullptr);
}

// Skipping nameless records shifts the rows: "A" is record 3 here but row 2 in the list.
// Duplicates stay.
TEST(PresetSelection, ListOffersNamesInOrderWithoutTheNameless) {
    const std::vector<PresetRecord> presets = {named("B"), named(std::nullopt), named(""), named("A"), named("B")};
    EXPECT_EQ(kavrel::preset_list_names(presets), (std::vector<std::string>{"B", "", "A", "B"}));
}

TEST(PresetRecordData, EveryPartButTheNameIsNeededForASession) {
    EXPECT_FALSE(kavrel::lacks_session_data(named(std::nullopt)));
    EXPECT_FALSE(kavrel::lacks_session_data({"", 0, "", "", "", ""}));  // empty texts are values
    PresetRecord full = named("x");
    const std::vector<void (*)(PresetRecord&)> drops = {
        [](PresetRecord& r) { r.address.reset(); }, [](PresetRecord& r) { r.port.reset(); },
        [](PresetRecord& r) { r.username.reset(); }, [](PresetRecord& r) { r.password.reset(); },
        [](PresetRecord& r) { r.token.reset(); }};
    // Each drop works on a fresh copy, so exactly one part is missing at a time.
    for (auto drop : drops) {
        PresetRecord r = full;
        drop(r);
        EXPECT_TRUE(kavrel::lacks_session_data(r));
    }
}

TEST(PresetRecordData, NewNamesCountTheRecordsBefore) {
    // The number is the count plus one: 2 records give "Preset 3".
    EXPECT_EQ(kavrel::new_preset_name(0), "Preset 1");
    EXPECT_EQ(kavrel::new_preset_name(2), "Preset 3");
}

}  // namespace
