/*
 * Finds the English wording for a Polish text in a fixed table, and gives the Polish back when the
 * language is another one or the table has no such row.
 */
#include "motion/motion_texts.h"

#include <cstring>

namespace kavrel::motion {
namespace {

struct Pair {
    const char* polish;
    const char* english;
};

// The Polish side must match the caller's text to the byte: "Ustawienia ruchu..." for the menu and
// "Ustawienia ruchu" are separate rows.
constexpr Pair kTexts[] = {
    {"Wykrywanie ruchu", "Motion detection"},
    {"Strefy ruchu", "Motion zones"},
    {"Ustawienia ruchu...", "Motion settings..."},
    {"Zdarzenia ruchu...", "Motion events..."},
    {"Ustawienia ruchu", "Motion settings"},
    {"Zdarzenia ruchu", "Motion events"},
    {"Czułość:", "Sensitivity:"},
    {"Zdjęcie zdarzenia", "Photo of each event"},
    {"Nagranie zdarzenia", "Clip of each event"},
    {"Sekundy przed:", "Seconds before:"},
    {"Sekundy po:", "Seconds after:"},
    {"Wyślij na FTP", "Send by FTP"},
    {"Powiadomienie na pulpicie", "Desktop notification"},
    {"Tylko w dni i godziny timelapsu", "Only on the timelapse's days and hours"},
    {"Folder:", "Folder:"},
    {"Przeglądaj", "Browse"},
    {"(folder timelapsu)", "(the timelapse's folder)"},
    {"Usuń", "Delete"},
    {"Odśwież", "Refresh"},
    {"Początek", "Start"},
    {"Długość", "Length"},
    {"Pliki", "Files"},
    {"Ruch wykryty", "Motion detected"},
    {"Kliknij pola, w których ruch ma się liczyć. Prawy przycisk lub Esc kończy.",
     "Click the cells where motion counts. Right click or Esc ends."},
    {"Usunąć wybrane zdarzenia?", "Delete the chosen events?"},
};

}  // namespace

QString text(const std::string& language, const char* polish) {
    if (language == "English")
        for (const Pair& p : kTexts)
            if (std::strcmp(p.polish, polish) == 0) return QString::fromUtf8(p.english);
    // An unlisted text is still shown, in Polish, so a new one works before its row is added.
    return QString::fromUtf8(polish);
}

}  // namespace kavrel::motion
