#include <gtest/gtest.h>

#include <set>

#include "app/texts.h"

namespace {

using kavrel::LANGUAGES;
using kavrel::text_for;

TEST(Texts, BothLanguagesHoldTheSameThirtyTwoKeysInSelectorOrder) {
    const auto& table = LANGUAGES();
    ASSERT_EQ(kavrel::language_names(), (std::vector<std::string>{"English", "Polski"}));
    ASSERT_EQ(table.size(), 2u);
    std::set<std::string> english_keys, polish_keys;
    for (const auto& [key, text] : table.at("English")) {
        english_keys.insert(key);
        EXPECT_FALSE(text.empty()) << key;
    }
    for (const auto& [key, text] : table.at("Polski")) {
        polish_keys.insert(key);
        EXPECT_FALSE(text.empty()) << key;
    }
    EXPECT_EQ(english_keys, polish_keys);
    EXPECT_EQ(english_keys.size(), 32u);  // the rows of the table, the four camera labels included
}

struct TextCase {
    const char* key;
    const char* polski;
    const char* english;
};

class TextRows : public testing::TestWithParam<TextCase> {};

TEST_P(TextRows, LookUpByExactKey) {
    EXPECT_EQ(text_for("Polski", GetParam().key), GetParam().polski);
    EXPECT_EQ(text_for("English", GetParam().key), GetParam().english);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TextRows,
    testing::Values(
        TextCase{"Error", "Błąd", "Error"}, TextCase{"Adres IP:", "Adres IP:", "IP Address:"},
        TextCase{"Hasło:", "Hasło:", "Password:"}, TextCase{"Połącz", "Połącz", "Connect"},
        TextCase{"Przybliż", "Przybliż", "Zoom +"}, TextCase{"Oddal", "Oddal", "Zoom -"},
        TextCase{"Obroty:", "Obroty:", "Rotation:"}, TextCase{"Wybierz Kamerę", "Wybierz Kamerę", "Select Camera"},
        TextCase{"Invalid IP address.", "Nieprawidłowy adres IP.", "Invalid IP address."},
        TextCase{"Please select camera type from the dropdown list and try to reconnect.",
                 "Proszę wybrać typ kamery z listy rozwijalnej i ponownie spróbować nawiązać połączenie.",
                 "Please select the camera type from the dropdown list and try again to establish a connection."},
        TextCase{"Brakujące dane presetu. Upewnij się, że wszystkie dane są kompletny.",
                 "Brakujące dane presetu. Upewnij się, że wszystkie dane są kompletny.",
                 "Missing preset data. Please make sure all data is complete."},
        TextCase{"kamera ICSee/xmeye__|__ login: admin __|__domyślne hasło:brak",
                 "kamera ICSee/xmeye__|__ login: admin __|__domyślne hasło:brak",
                 "ICSee/xmeye Camera__|__login: admin__|__default password:none"},
        TextCase{"kamera Setoong|__login: admin__|__domyślne hasło:908172",
                 "kamera Setoong|__login: admin__|__domyślne hasło:908172",
                 "Setoong Camera__|__login: admin__|__default password:908172"},
        TextCase{"Czas postoju nie został podany.", "Czas postoju nie został podany.",
                 "The stop time has not been given."}));

TEST(Texts, KeysAreExact) {
    EXPECT_THROW(text_for("Polski", "error"), std::out_of_range);
    EXPECT_THROW(text_for("Polski", "Połącz "), std::out_of_range);
    EXPECT_THROW(text_for("Deutsch", "Error"), std::out_of_range);
}

}  // namespace
