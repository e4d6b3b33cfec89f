// The real manual: it must build, break pages by the rules, point only at chapters that exist, and name the
// window's controls and messages exactly as the window shows them.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSet>

#include "layout_checks.h"
#include "manual_document.h"
#include "manual_source.h"

using namespace kavrel::assets;

namespace {

// The path is fixed at compile time by a macro. A file that cannot be opened gives an empty source
// without a failure of its own; SetUp turns the empty body into one.
ManualSource realManual() {
  QFile file(QStringLiteral(KAVREL_MANUAL_SOURCE));
  if (!file.open(QIODevice::ReadOnly)) return {};
  QString error;
  const auto source = parseManualSource(QString::fromUtf8(file.readAll()), &error);
  // EXPECT and not ASSERT, because googletest's fatal assertions can only be used in functions
  // returning void.
  EXPECT_TRUE(source.has_value()) << error.toStdString();
  return source.value_or(ManualSource{});
}

// Collects headings of one to three hashes, without the hashes or trailing spaces: "## Presety  "
// yields "Presety". Four hashes do not match, since a space must follow the third at the latest.
// The multiline option lets ^ and $ work on each line instead of the whole text.
QStringList headingTitles(const QString& markdown) {
  static const QRegularExpression heading(QStringLiteral("^#{1,3} +(.+?) *$"),
                                          QRegularExpression::MultilineOption);
  QStringList titles;
  for (const auto& m : heading.globalMatch(markdown)) titles << m.captured(1);
  return titles;
}

class RealManual : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test passes on an empty manual.
  void SetUp() override {
    source_ = realManual();
    ASSERT_FALSE(source_.body.isEmpty()) << "cannot read " << KAVREL_MANUAL_SOURCE;
  }
  ManualSource source_;
};

TEST_F(RealManual, BreaksPagesByTheRules) {
  QBuffer sink;
  sink.open(QIODevice::WriteOnly);
  QPdfWriter device(&sink);
  device.setPageSize(QPageSize(QPageSize::A4));
  // Device margins are zero so that the page breaks depend only on the margins given in the
  // PageGeometry below.
  device.setPageMargins(QMarginsF(0, 0, 0, 0));
  device.setResolution(300);
  const PageGeometry page{QSizeF(device.width(), device.height()), QMarginsF(260, 307, 260, 283), 300};
  expectPagedByTheRules(buildManualBody(source_.body, &device, page));
}

TEST_F(RealManual, CrossReferencesNameExistingChapters) {
  const QStringList titles = headingTitles(source_.body);
  // Finds the word for chapter or subchapter in three inflected forms followed by a title in
  // Polish quotes, and captures the title. A reference worded in another form is not checked until
  // its ending is added here.
  static const QRegularExpression reference(QStringLiteral("(?:pod)?rozdzia(?:ł|le|łu) „([^”]+)”"));
  int references = 0;
  for (const auto& m : reference.globalMatch(source_.body)) {
    ++references;
    EXPECT_TRUE(titles.contains(m.captured(1))) << "no chapter titled " << m.captured(1).toStdString();
  }
  // Guards the test itself: if the pattern stopped matching, the loop above would check nothing
  // and still pass.
  EXPECT_GT(references, 0);
}

// Works paragraph by paragraph so that a missing quote in one cannot be cancelled out by an extra
// one in another. Straight quotes are refused because the tests below look for names between „ and
// ” only.
TEST_F(RealManual, QuotesAreBalancedInEveryParagraph) {
  for (const QString& paragraph : source_.body.split(QStringLiteral("\n\n"))) {
    EXPECT_EQ(paragraph.count(QChar(0x201E)), paragraph.count(QChar(0x201D))) << paragraph.toStdString();
    EXPECT_FALSE(paragraph.contains(QLatin1Char('"'))) << "straight quote in: " << paragraph.toStdString();
  }
}

// Every control the operator uses, as the window labels it.
TEST_F(RealManual, NamesEveryControlAsTheWindowShowsIt) {
  const QStringList controls{
      "Wybierz Kamerę", "ICSEE/XMeye", "Camhi", "Videolink", "Setoong", "Wyszukaj kamery", "Adres IP:", "Login:",
      "Hasło:", "Połącz", "Rozłącz", "Główna", "Timelaps", "Presety", "Pomoc", "Przybliż +", "Oddal -",
      "Prędkość PTZ:", "Dodaj preset", "Idź do presetu", "Wyczyść Presety", "Dodaj presety do obrotu",
      "Rozpocznij auto obrót", "Stop", "Wznów auto obrót", "Czas obrotu:", "Liczba obrotów:", "Start obrotu:",
      "Znalezione kamery", "Odśwież", "Utwórz Zdjęcia", "Czas w sek.:", "Ścieżka zapisu:", "Przeglądaj...",
      "Zapis lokalny", "Zapis na FTP", "Zapis na Dysk i FTP", "Godz.Startu:", "Godz.Koniec:", "Pon", "Wt", "Śr",
      "Czw", "Pi", "So", "Niedz", "Start Timelapse", "Stop Timelapse", "Timelapse Running...", "Zrób Film",
      "Utwórz film", "Nagrywaj", "Zatrzymaj nagranie", "Długość pliku (w sek.):", "Adres Serwera:",
      "Port Serwera:", "Ścieżka:", "Test FTP", "English", "Polski", "Czas postoju", "FPS", "Odtwarzanie"};
  // The quotes are part of the search, so a label must stand alone between them: „Stop Timelapse”
  // does not count as a mention of „Stop”. When a label in the window changes, both this list and
  // the manual have to follow.
  for (const QString& control : controls)
    EXPECT_TRUE(source_.body.contains(QStringLiteral("„%1”").arg(control))) << control.toStdString();
}

// The messages an operator is most likely to meet, word for word.
TEST_F(RealManual, QuotesTheWindowsMessagesWordForWord) {
  const QStringList messages{
      "Nieprawidłowy adres IP.",
      "Proszę wybrać typ kamery z listy rozwijalnej i ponownie spróbować nawiązać połączenie.",
      "Nie można znaleźć wybranego presetu.",
      "Brakujące dane presetu. Upewnij się, że wszystkie dane są kompletny.",
      "Nie dodano żadnych presetów do obrotu.",
      "Czas postoju nie został podany.",
      "Podaj czas postoju (w sekundach):",
      "Proszę wybrać ścieżkę zapisu.",
      "Proszę wybrać przynajmniej jeden dzień tygodnia.",
      "Proszę wybrać czas startu i zakończenia.",
      "Proszę podać poprawną wartość interwału.",
      "Timelapse już działa.",
      "Timelapse zatrzymany.",
      "Połączenie z serwerem FTP zostało nawiązane.",
      "Podaj liczbę klatek na sekundę:",
      "Brak zdjęć do stworzenia filmu.",
      "Czy chcesz odtworzyć film?",
      "Dostępna nowa wersja",
      "Nie udało się pobrać aktualizacji.",
      "Nie znaleziono pliku instalacyjnego."};
  // The comparison is exact, including punctuation and spaces, so a message has to stay on one
  // line in the manual's source: a line break inside it would not match.
  for (const QString& message : messages)
    EXPECT_TRUE(source_.body.contains(QStringLiteral("„%1”").arg(message))) << message.toStdString();
}

}  // namespace
