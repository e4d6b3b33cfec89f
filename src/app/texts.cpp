/*
 * Keeps the translated window texts as an array of rows and turns it into one map per language at
 * the first lookup. Each row feeds both languages, so a key can't exist in one and be absent in
 * the other. CameraApp::text passes its current language and a key to text_for, which returns a
 * reference into the shared table, valid while the program runs.
 */
#include "app/texts.h"

namespace kavrel {
namespace {

// Plain pointers to string literals, so the whole array can be constexpr. The texts must be UTF-8,
// because CameraApp::text decodes them with QString::fromStdString.
struct Row {
    const char* key;
    const char* polski;
    const char* english;
};

// Keys are exact strings: most are the Polish text itself, a few English sentences.
constexpr Row kRows[] = {
    {"Error", "Błąd", "Error"},
    {"Adres IP:", "Adres IP:", "IP Address:"},
    {"Login:", "Login:", "Login:"},
    {"Hasło:", "Hasło:", "Password:"},
    {"Połącz", "Połącz", "Connect"},
    {"Dodaj preset", "Dodaj preset", "Add preset"},
    {"Idź do presetu", "Idź do presetu", "Go to preset"},
    {"Dodaj do obrotu", "Dodaj do obrotu", "Add to rotation"},
    {"Rozpocznij obrót", "Rozpocznij obrót", "Start rotation"},
    {"Stop", "Stop", "Stop"},
    {"Prędkość PTZ:", "Prędkość PTZ:", "PTZ Speed:"},
    {"Przybliż", "Przybliż", "Zoom +"},
    {"Oddal", "Oddal", "Zoom -"},
    {"Czas:", "Czas:", "Time:"},
    {"Obroty:", "Obroty:", "Rotation:"},
    {"Wyszukaj kamery", "Wyszukaj kamery", "Search for cameras"},
    {"Wyczyść Presety", "Wyczyść Presety", "Clear Presets"},
    {"Wybierz Kamerę", "Wybierz Kamerę", "Select Camera"},
    {"kamera CamhiPro__|__login: admin__|__domyślne hasło:brak",
     "kamera CamhiPro__|__login: admin__|__domyślne hasło:brak",
     "CamhiPro Camera__|__login: admin__|__default password:none"},
    {"kamera ICSee/xmeye__|__ login: admin __|__domyślne hasło:brak",
     "kamera ICSee/xmeye__|__ login: admin __|__domyślne hasło:brak",
     "ICSee/xmeye Camera__|__login: admin__|__default password:none"},
    {"kamera Videolink__|__login: admin__|__domyślne hasło:908172",
     "kamera Videolink__|__login: admin__|__domyślne hasło:908172",
     "Videolink Camera__|__login: admin__|__default password:908172"},
    {"kamera Setoong|__login: admin__|__domyślne hasło:908172",
     "kamera Setoong|__login: admin__|__domyślne hasło:908172",
     "Setoong Camera__|__login: admin__|__default password:908172"},
    {"Nieznana kamera", "Nieznana kamera", "Unknown camera"},
    {"Znalezione kamery", "Znalezione kamery", "Found cameras"},
    {"Instrukcja", "Instrukcja", "Instructions"},
    {"Please select camera type from the dropdown list and try to reconnect.",
     "Proszę wybrać typ kamery z listy rozwijalnej i ponownie spróbować nawiązać połączenie.",
     "Please select the camera type from the dropdown list and try again to establish a connection."},
    {"Invalid IP address.", "Nieprawidłowy adres IP.", "Invalid IP address."},
    {"Brakujące dane presetu. Upewnij się, że wszystkie dane są kompletny.",
     "Brakujące dane presetu. Upewnij się, że wszystkie dane są kompletny.",
     "Missing preset data. Please make sure all data is complete."},
    {"Nie można znaleźć profilu. Upewnij się, że kamera jest dostępna.",
     "Nie można znaleźć profilu. Upewnij się, że kamera jest dostępna.",
     "The profile cannot be found. Please make sure your camera is available."},
    {"Nie dodano żadnych presetów do obrotu.", "Nie dodano żadnych presetów do obrotu.",
     "No presets have been added to the rotation."},
    {"Nie można znaleźć wybranego presetu.", "Nie można znaleźć wybranego presetu.",
     "The selected preset cannot be found."},
    {"Czas postoju nie został podany.", "Czas postoju nie został podany.", "The stop time has not been given."},
};

// Both references stay valid while the table grows, since a std::map doesn't move its elements.
// The row for "Hasło:" becomes "Password:" under English and "Hasło:" under Polski. If a key were
// listed twice, emplace would keep the first row in both languages and ignore the second.
TextTable build_table() {
    TextTable table;
    auto& english = table["English"];
    auto& polski = table["Polski"];
    for (const Row& row : kRows) {
        english.emplace(row.key, row.english);
        polski.emplace(row.key, row.polski);
    }
    return table;
}

}  // namespace

// Built on first use and not at program start, so it doesn't depend on the order in which other
// statics are set up.
const TextTable& LANGUAGES() {
    static const TextTable table = build_table();
    return table;
}

// These must match the names used in build_table letter for letter, because a chosen name serves
// as the key for text_for. Their order here has no effect on the lookup.
const std::vector<std::string>& language_names() {
    static const std::vector<std::string> names = {"English", "Polski"};
    return names;
}

// at never adds an entry, unlike operator[], so a mistyped key throws instead of giving an empty
// text. Keys are not translations: "Hasło:" in English gives "Password:", but asking for
// "Password:" throws in either language.
const std::string& text_for(const std::string& language, const std::string& key) {
    return LANGUAGES().at(language).at(key);
}

}  // namespace kavrel
