// The update check as the operator meets it at start-up: CameraApp built against a real
// HTTPS server on loopback, its question, save dialog and boxes answered by UpdateAnswerer;
// and the real kavrel-ptz program starting a verified installer.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

#include "app/camera_app.h"
#include "common/settings.h"
#include "https_test_server.h"
#include "qt_printers.h"
#include "qt_wait.h"
#include "release_fixtures.h"
#include "update_answerer.h"

namespace {

using namespace std::chrono_literals;
using namespace kavrel::testing;
using kavrel::CameraApp;
namespace settings = kavrel::settings;

// Drives the start-up update check end to end against a loopback HTTPS server and looks at what
// the operator would see and what is left on disk. A test starts the server, writes its address
// and CA file into the settings, creates an UpdateAnswerer and then builds CameraApp, whose
// constructor runs the check. That order matters: the settings are read during construction, and
// the answerer's timer must already be ticking when a modal box opens. The later tests run the
// program as a separate process, which shares the settings folder with the test and reports its
// boxes on standard error.
const QString kQuestionTitle = "Dostępna nowa wersja";
QString question_text(const QString& version) {
    return "Nowa wersja " + version + " dostępna! Czy chcesz pobrać aktualizację?";
}

// Google Test makes a new fixture object for each test, so the settings folder, the work folder
// and the app start empty every time. A public key or address set by one test does not reach the
// next.
class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override {
        // Redirects the user's settings into a temporary folder. It has to come before the first
        // settings call of the test, because setPath does not affect QSettings objects that
        // already exist.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config_.path());
        work_ = std::make_unique<QTemporaryDir>();
    }
    void TearDown() override { close_app(); }

    // Sets the address and the CA file together, so that a loop over several servers cannot pair
    // one server's address with another's CA. The public key is left alone; tests that get as far
    // as a signature set it themselves.
    void point_at(const QString& base_url, const QString& ca_file) {
        settings::set_value(settings::kUpdateUrl, base_url);
        settings::set_value(settings::kUpdateCaFile, ca_file);
    }
    void point_at(const HttpsTestServer& server) { point_at(server.base_url(), server.ca_file()); }

    // Builds CameraApp: the update check runs inside, before the window is shown.
    void start_app() {
        // Tests call start_app in loops, so the previous app is shut down and its window destroyed
        // before a new pair is built.
        close_app();
        master_ = std::make_unique<QWidget>();
        // The constructor returns after the update check has ended, including its boxes, save
        // dialog and download. A test that expects a question must therefore create its
        // UpdateAnswerer beforehand; otherwise the modal box waits for an answer that nobody
        // gives.
        app_ = new CameraApp(master_.get());
    }
    void close_app() {
        // shutdown() runs while master_ still exists, and app_ is cleared before the window goes.
        // Calling close_app again does nothing, which start_app and TearDown rely on.
        if (app_) app_->shutdown();
        app_ = nullptr;
        master_.reset();
    }
    bool window_shown() const { return master_ && master_->isVisible(); }

    // A release archive of the test installer for `version`, signed with `key` by the release
    // tool, served by `server` with `version` as the version text.
    void serve_release(HttpsTestServer& server, const ReleaseKey& key, const QString& version = "1.2") {
        // ASSERT_TRUE below needs a function returning void, which is why the archive path is not
        // handed back.
        const QString installer = work_->filePath("installer.sh");
        write_file(installer, test_installer());
        // The key's base name is part of the archive name, so releases signed with different keys
        // do not overwrite each other: other-key.pem gives release-other-key.zip.
        const QString zip = work_->filePath("release-" + QFileInfo(key.private_key).baseName() + ".zip");
        // The release is made for the trimmed version while the server sends the text as given.
        // With "1.1.1\n" the statement names 1.1.1 and the reply keeps its line break, as a text
        // file on a server often does.
        ASSERT_TRUE(make_release({"archive", key.private_key, installer, version.trimmed(), zip}));
        server.serve_file(kArchivePath, zip);
        server.serve(kVersionPath, version.toUtf8());
    }

    // The folders an update made in `chosen` for `version`.
    static QStringList extraction_folders(const QString& chosen, const QString& version) {
        // The hyphen after the version ends the match there: a search for 1.2 finds
        // KavrelPTZ-1.2-x but not KavrelPTZ-1.2.0-x.
        return QDir(chosen).entryList({"KavrelPTZ-" + version + "-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // Also handed to the separate program as its XDG_CONFIG_HOME, so both processes read the same
    // settings.
    QTemporaryDir config_;
    std::unique_ptr<QTemporaryDir> work_;
    std::unique_ptr<QWidget> master_;
    CameraApp* app_ = nullptr;
};

TEST_F(UpdateCheck, AsksOnlyForANewerUsableVersionServedWithStatus200) {
    HttpsTestServer server;
    ASSERT_TRUE(server.running());
    point_at(server);
    struct Case {
        QByteArray body;
        int status;
        QString asked_about;  // empty: no question
    } const cases[] = {
        {"1.1", 200, ""},
        {"1.2", 200, "1.2"},
        {"1.2\n", 200, "1.2"},
        {"\r\n  1.10\t \r\n", 200, "1.10"},
        {"1.1.1", 200, "1.1.1"},
        {"2", 200, "2"},
        {"1.1.0.7", 200, ""},
        {"1.0.9", 200, ""},
        {"", 200, ""},
        {"1.2-beta", 200, ""},
        {"1..2", 200, ""},
        {"1.5", 404, ""},
        {"1.5", 500, ""},
        {QByteArray("\x89PNG\r\n\x1a\n\0\0\xff garbage", 18), 200, ""},
        {"<html><body>Welcome</body></html>", 200, ""},
        // Only digits and dots, at most 32 characters: markup behind a usable number is refused.
        {"1.2.0.<a href=\"https://example.invalid/\">Pobierz tutaj</a>", 200, ""},
        {"1.2.0.<img src=\"https://example.invalid/x.png\">", 200, ""},
        {"1.2.0." + QByteArray(27, '7'), 200, ""},
        {"1.2.0." + QByteArray(26, '7'), 200, "1.2.0." + QString(26, '7')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(("body \"" + c.body + "\" status " + QByteArray::number(c.status)).toStdString());
        server.serve(kVersionPath, c.body, c.status);
        // A new answerer for each case, so its box list holds this start's boxes alone. Answering
        // "no" ends the check at the question, which is why no save dialog may appear.
        UpdateAnswerer no(false, std::nullopt);
        start_app();
        if (c.asked_about.isEmpty()) {
            EXPECT_TRUE(no.boxes.empty());
        } else {
            // ASSERT rather than EXPECT, because the lines below index boxes[0].
            ASSERT_EQ(no.boxes.size(), 1u);
            EXPECT_EQ(no.boxes[0].title, kQuestionTitle);
            EXPECT_EQ(no.boxes[0].text, question_text(c.asked_about));
            EXPECT_EQ(no.boxes[0].icon, QMessageBox::Question);
            EXPECT_EQ(no.boxes[0].format, Qt::PlainText);
        }
        EXPECT_TRUE(no.dialogs.empty());
        EXPECT_TRUE(window_shown());
        EXPECT_FALSE(app_->installer_started());
    }
    // One version request per start, nothing else: "no" is not remembered.
    EXPECT_EQ(server.requests(), QStringList(std::size(cases), kVersionPath));
}

TEST_F(UpdateCheck, NoAddressNoServerOrAnUntrustedServerStartSilently) {
    HttpsTestServer rogue(/*untrusted=*/true);
    ASSERT_TRUE(rogue.running());
    // A version far above the running one, so a reply that was accepted by mistake would show up
    // as a question.
    rogue.serve(kVersionPath, "9.9");

    // In turn: no address, a port where nothing listens, a server whose certificate does not chain
    // to the configured CA, and the same server with no CA file set and a slash at the end of its
    // address.
    const std::pair<QString, QString> settings_cases[] = {
        {"", rogue.ca_file()},
        {refused_url(), ""},
        {rogue.base_url(), rogue.ca_file()},
        {rogue.base_url() + "/", ""},
    };
    for (const auto& [address, ca_file] : settings_cases) {
        SCOPED_TRACE(address.toStdString());
        point_at(address, ca_file);
        // Answers yes and has a save path ready, so a check that wrongly went on would leave
        // never.zip behind.
        UpdateAnswerer yes(true, work_->filePath("never.zip"));
        start_app();
        EXPECT_TRUE(yes.boxes.empty());
        EXPECT_TRUE(window_shown());
    }
    // The certificate is refused during the TLS handshake, before any HTTP request is sent, so the
    // server has no path to record.
    EXPECT_TRUE(rogue.requests().isEmpty());
    EXPECT_FALSE(QFile::exists(work_->filePath("never.zip")));
}

TEST_F(UpdateCheck, AVersionReplyThatNeverEndsIsGivenUpSilently) {
    HttpsTestServer server;
    ASSERT_TRUE(server.running());
    point_at(server);
    // The reply announces more bytes than it sends. The two that arrive must not be taken for a
    // complete version text.
    server.serve_stalling(kVersionPath, "1.");  // "1.2" would follow
    UpdateAnswerer yes(true, std::nullopt);
    start_app();  // after the version request's time-out
    EXPECT_TRUE(yes.boxes.empty());
    EXPECT_TRUE(window_shown());
}

TEST_F(UpdateCheck, TheSaveDialogOffersTheArchiveAndCancellingLetsStartUpGoOn) {
    HttpsTestServer server;
    ASSERT_TRUE(server.running());
    point_at(server);
    server.serve(kVersionPath, "1.2");
    // With no save path the answerer rejects the dialog, which is the operator pressing Cancel.
    // The request list at the end shows that the archive is not fetched before a place for it has
    // been chosen.
    UpdateAnswerer yes_then_cancel(true, std::nullopt);
    start_app();
    ASSERT_EQ(yes_then_cancel.dialogs.size(), 1u);
    const SeenSaveDialog& dialog = yes_then_cancel.dialogs[0];
    EXPECT_EQ(dialog.file_name, "KavrelPTZ.zip");
    EXPECT_EQ(dialog.default_suffix, "zip");
    EXPECT_EQ(dialog.name_filters, QStringList{"Zip files (*.zip)"});
    EXPECT_TRUE(dialog.save_mode);
    EXPECT_EQ(yes_then_cancel.boxes.size(), 1u);  // the question only
    EXPECT_TRUE(window_shown());
    EXPECT_EQ(server.requests(), QStringList{kVersionPath});
}

TEST_F(UpdateCheck, ASignedInstallerIsStartedAloneAndTheWindowIsNeverShown) {
    HttpsTestServer server;
    ASSERT_TRUE(server.running());
    point_at(server);
    const ReleaseKey key = new_release_key(work_->path());
    ASSERT_FALSE(key.public_key.isEmpty());
    settings::set_value(settings::kUpdatePublicKey, key.public_key);
    // The line break tests the whole path: the question, the folder name and the comparison with
    // the signed statement must all use 1.1.1 without it.
    serve_release(server, key, "1.1.1\n");

    QTemporaryDir chosen;
    // Typed without an extension: the default one is added.
    UpdateAnswerer yes(true, chosen.filePath("aktualizacja"));
    start_app();
    ASSERT_EQ(yes.boxes.size(), 1u) << yes.boxes.back().text.toStdString();
    EXPECT_EQ(yes.boxes[0].text, question_text("1.1.1"));
    EXPECT_TRUE(yes.dialog_failures.isEmpty()) << yes.dialog_failures.join("; ").toStdString();
    EXPECT_TRUE(QFile::exists(chosen.filePath("aktualizacja.zip")));
    EXPECT_TRUE(app_->installer_started());
    EXPECT_FALSE(window_shown());
    // The window being hidden could also mean that it was built and not yet shown. The missing
    // button shows that start-up stopped before building its contents.
    EXPECT_EQ(master_->findChild<QWidget*>("connect_button"), nullptr);  // the pages were never built

    // Unpacked into a folder of its own beside the archive, open to this user only.
    const QStringList made = extraction_folders(chosen.path(), "1.1.1");
    ASSERT_EQ(made.size(), 1u);
    const QString folder = chosen.filePath(made[0]);
    // Qt reports the current user's rights next to the owner's, so the User flags are masked out
    // first. What remains must be exactly read, write and execute for the owner; one group or
    // other bit makes the comparison fail.
    EXPECT_EQ(QFileInfo(folder).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString mark = folder + "/installer-ran.txt";
    // The script writes the .done file last, so once it exists the mark file is complete and can
    // be read.
    ASSERT_TRUE(wait_until([&] { return QFile::exists(mark + ".done"); }, 10s));
    // No arguments, and the extraction folder as working folder. canonicalPath resolves symbolic
    // links, so the expected text is the physical path.
    EXPECT_EQ(read_file(mark), "args=0 cwd=" + QDir(folder).canonicalPath().toUtf8() + "\n");
    EXPECT_EQ(server.requests(), (QStringList{kVersionPath, kArchivePath}));
}

TEST_F(UpdateCheck, OnlyTheSignedReleaseIsUnpackedBesideTheInstaller) {
    HttpsTestServer server;
    ASSERT_TRUE(server.running());
    point_at(server);
    const ReleaseKey key = new_release_key(work_->path());
    settings::set_value(settings::kUpdatePublicKey, key.public_key);
    // Starts from a release that verifies, then adds entries that its signed statement does not
    // cover. The update must still succeed, with the additions left out.
    std::vector<ZipEntry> entries = release_entries(key, test_installer(), "1.2");
    // Unsigned company for an installer that Windows runs elevated.
    entries.push_back({"version.dll", "not signed", std::nullopt});
    entries.push_back({"lib/helper.dll", "not signed", std::nullopt});
    // 64 bytes is the length of an Ed25519 signature, so this entry has the right size but not the
    // right content.
    entries.push_back({"KavrelPTZ.exe.sig", QByteArray(64, 's'), std::nullopt});
    ASSERT_TRUE(write_zip(work_->filePath("release.zip"), entries));
    server.serve_file(kArchivePath, work_->filePath("release.zip"));
    server.serve(kVersionPath, "1.2");

    QTemporaryDir chosen;
    UpdateAnswerer yes(true, chosen.filePath("KavrelPTZ.zip"));
    start_app();
    ASSERT_EQ(yes.boxes.size(), 1u) << yes.boxes.back().text.toStdString();
    ASSERT_TRUE(app_->installer_started());
    const QStringList made = extraction_folders(chosen.path(), "1.2");
    ASSERT_EQ(made.size(), 1u);
    const QString folder = chosen.filePath(made[0]);
    ASSERT_TRUE(wait_until([&] { return QFile::exists(folder + "/installer-ran.txt.done"); }, 10s));
    // Hidden files are listed too, so a dot file left by the unpacking would also fail the
    // comparison.
    QStringList unpacked = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    unpacked.sort();
    EXPECT_EQ(unpacked, (QStringList{"KavrelPTZ.exe", "KavrelPTZ.release", "KavrelPTZ.release.sig",
                                     "installer-ran.txt", "installer-ran.txt.done"}));
    // Nor beside the archive.
    QStringList beside = QDir(chosen.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    beside.sort();
    // The extraction folder's name is known only after the run, so both lists are sorted before
    // they are compared.
    QStringList expected{"KavrelPTZ.zip", made[0]};
    expected.sort();
    EXPECT_EQ(beside, expected);
}

TEST_F(UpdateCheck, AnInstallerLeftByAnEarlierUpdateIsNeverStarted) {
    HttpsTestServer server;
    ASSERT_TRUE(server.running());
    point_at(server);
    const ReleaseKey key = new_release_key(work_->path());
    settings::set_value(settings::kUpdatePublicKey, key.public_key);

    // An earlier update left its signed installer in the folder, with the installer's own
    // signature (as releases once carried it) and a statement for the very version offered now.
    QTemporaryDir chosen;
    // Writes a mark of its own name, so a run of this old installer can be told from a run of any
    // other.
    const QByteArray stale = test_installer("stale-installer-ran.txt");
    for (const ZipEntry& entry : release_entries(key, stale, "1.2"))
        ASSERT_TRUE(write_file(chosen.filePath(QString::fromStdString(entry.name)), entry.data));
    // Made executable so that it could really be started from here. Without this, the missing mark
    // file would prove nothing.
    QFile::setPermissions(chosen.filePath("KavrelPTZ.exe"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(write_file(chosen.filePath("KavrelPTZ.exe.sig"), sign(key.private_key, stale)));

    // The new archive holds no installer.
    ASSERT_TRUE(write_zip(work_->filePath("empty-release.zip"), {{"readme.txt", "no installer", std::nullopt}}));
    server.serve_file(kArchivePath, work_->filePath("empty-release.zip"));
    server.serve(kVersionPath, "1.2");
    UpdateAnswerer yes(true, chosen.filePath("KavrelPTZ.zip"));
    start_app();
    // The question first, then the error box.
    ASSERT_EQ(yes.boxes.size(), 2u);
    EXPECT_EQ(yes.boxes[1].title, "Błąd instalacji");
    EXPECT_EQ(yes.boxes[1].text, "Nie znaleziono pliku instalacyjnego.");
    EXPECT_FALSE(app_->installer_started());
    EXPECT_TRUE(window_shown());
    // Gives an installer that was started by mistake time to write its mark; checking at once
    // could miss it.
    QTest::qWait(300);
    EXPECT_FALSE(QFile::exists(chosen.filePath("stale-installer-ran.txt")));
    EXPECT_TRUE(extraction_folders(chosen.path(), "1.2").isEmpty());  // what was refused is gone
    EXPECT_EQ(read_file(chosen.filePath("KavrelPTZ.exe")), stale);     // and what was there is left alone
}

TEST_F(UpdateCheck, EachFailureOnTheWayToTheInstallerShowsItsBoxAndStartUpGoesOn) {
    HttpsTestServer server;
    ASSERT_TRUE(server.running());
    point_at(server);
    const ReleaseKey key = new_release_key(work_->path());
    // A second key pair in the same folder needs its own file name, or it would replace the first.
    const ReleaseKey other = new_release_key(work_->path(), "other-key.pem");
    settings::set_value(settings::kUpdatePublicKey, key.public_key);

    const QByteArray installer = test_installer();
    write_file(work_->filePath("installer.sh"), installer);
    const QString other_zip = work_->filePath("other.zip");
    ASSERT_TRUE(write_zip(other_zip, release_entries(other, installer, "1.2")));
    const QString unsigned_zip = work_->filePath("unsigned.zip");
    ASSERT_TRUE(write_zip(unsigned_zip, {{"KavrelPTZ.exe", installer, S_IFREG | 0755}}));
    // Signed the way releases once were: the installer's own signature, no statement.
    const QString legacy_zip = work_->filePath("legacy.zip");
    ASSERT_TRUE(write_zip(legacy_zip, {{"KavrelPTZ.exe", installer, S_IFREG | 0755},
                                       {"KavrelPTZ.exe.sig", sign(key.private_key, installer), std::nullopt}}));
    // Genuine older releases, served again as the new one (each also with the installer's
    // own signature, as an old release carried it).
    const auto old_release = [&](const QString& name, const QString& version) {
        // The statement is properly signed with the configured key and matches the installer. The
        // version it names is the one thing that can give these archives away.
        std::vector<ZipEntry> entries = release_entries(key, installer, version);
        entries.push_back({"KavrelPTZ.exe.sig", sign(key.private_key, installer), std::nullopt});
        const QString zip = work_->filePath(name);
        // EXPECT and not ASSERT, since ASSERT returns without a value and this lambda returns the
        // path.
        EXPECT_TRUE(write_zip(zip, entries));
        return zip;
    };
    const QString downgrade_zip = old_release("downgrade.zip", "1.0.9");
    const QString same_zip = old_release("same.zip", "1.1");
    const QString other_version_zip = old_release("other-version.zip", "1.3");
    // 1.2.0 and 1.2 are the same number, yet the archive is refused: the signed version must match
    // the offered one as text.
    const QString padded_version_zip = old_release("padded-version.zip", "1.2.0");
    // A signed statement, but for another installer.
    const QString swapped_zip = work_->filePath("swapped.zip");
    // The last argument makes the statement carry the SHA-256 of other bytes. The signature over
    // the statement is valid, so it is the hash comparison that must fail.
    ASSERT_TRUE(write_zip(swapped_zip, release_entries(key, installer, "1.2", QByteArray("the signed installer"))));
    const QString nested_zip = work_->filePath("nested.zip");
    ASSERT_TRUE(write_zip(nested_zip, {{"setup/KavrelPTZ.exe", installer, S_IFREG | 0755},
                                       {"setup/KavrelPTZ.exe.sig", QByteArray(64, 's'), std::nullopt}}));
    const QString climbing_zip = work_->filePath("climbing.zip");
    // Seen from the extraction folder, both of the first two names lead one level up:
    // a/../../climbed.txt enters a, leaves it, then leaves the folder. The plain readme.txt beside
    // them is an ordinary entry.
    ASSERT_TRUE(write_zip(climbing_zip, {{"../KavrelPTZ.exe", installer, S_IFREG | 0755},
                                         {"a/../../climbed.txt", "x", std::nullopt},
                                         {"readme.txt", "x", std::nullopt}}));
    const QString error_page = work_->filePath("error.html");
    write_file(error_page, "<html><body><h1>500 Internal Server Error</h1></body></html>");

    struct Case {
        const char* name;
        QString archive;
        int status;
        QString title;
        // Compared as a prefix, so a case can give just the part of the message that sets it
        // apart.
        QString text_starts;
    } const cases[] = {
        {"an error page instead of the archive", error_page, 500, "Błąd instalacji",
         "Pobrany plik nie jest poprawnym archiwum ZIP"},
        {"the installer only in a subfolder", nested_zip, 200, "Błąd instalacji",
         "Nie znaleziono pliku instalacyjnego."},
        {"entries climbing out of the folder", climbing_zip, 200, "Błąd instalacji",
         "Nie znaleziono pliku instalacyjnego."},
        {"no signature", unsigned_zip, 200, "Błąd instalacji",
         "Brak podpisu wydania (KavrelPTZ.release, KavrelPTZ.release.sig). Instalator nie został uruchomiony."},
        {"only the installer's own signature", legacy_zip, 200, "Błąd instalacji",
         "Brak podpisu wydania (KavrelPTZ.release, KavrelPTZ.release.sig)."},
        {"signed with another key", other_zip, 200, "Błąd instalacji", "Podpis instalatora jest nieprawidłowy"},
        {"an older release offered as 1.2", downgrade_zip, 200, "Błąd instalacji",
         "Archiwum zawiera wersję 1.0.9, a serwer zaoferował wersję 1.2. Instalator nie został uruchomiony."},
        {"the running release offered as 1.2", same_zip, 200, "Błąd instalacji",
         "Archiwum zawiera wersję 1.1, a serwer zaoferował wersję 1.2."},
        {"a newer release offered as 1.2", other_version_zip, 200, "Błąd instalacji",
         "Archiwum zawiera wersję 1.3, a serwer zaoferował wersję 1.2."},
        {"the same number written otherwise", padded_version_zip, 200, "Błąd instalacji",
         "Archiwum zawiera wersję 1.2.0, a serwer zaoferował wersję 1.2."},
        {"a statement signed for another installer", swapped_zip, 200, "Błąd instalacji",
         "Podpis instalatora jest nieprawidłowy"},
    };
    server.serve(kVersionPath, "1.2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The chosen folder lies one level below a folder made for this case, so anything written
        // beside it can be seen as well.
        QTemporaryDir outer;
        QDir(outer.path()).mkpath("chosen");
        const QString chosen = outer.filePath("chosen");
        // Replaces the archive of the previous case at the same path. The error page is sent with
        // status 500, yet the expected box is the one about a bad ZIP file and not the download
        // error.
        server.serve(kArchivePath, read_file(c.archive), c.status);
        UpdateAnswerer yes(true, chosen + "/KavrelPTZ.zip");
        start_app();
        ASSERT_EQ(yes.boxes.size(), 2u);
        EXPECT_EQ(yes.boxes[1].title, c.title);
        EXPECT_TRUE(yes.boxes[1].text.startsWith(c.text_starts)) << yes.boxes[1].text.toStdString();
        EXPECT_EQ(yes.boxes[1].icon, QMessageBox::Critical);
        EXPECT_EQ(yes.boxes[1].format, Qt::PlainText);
        EXPECT_TRUE(window_shown());
        EXPECT_FALSE(app_->installer_started());
        QTest::qWait(100);
        EXPECT_FALSE(QFile::exists(chosen + "/installer-ran.txt"));
        // Nothing beside the chosen folder, and nothing refused left in it.
        EXPECT_EQ(QDir(outer.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{"chosen"});
        EXPECT_EQ(QDir(chosen).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{"KavrelPTZ.zip"});
    }
}

TEST_F(UpdateCheck, AStalledDownloadEndsWithTheDownloadErrorBox) {
    // The server first: its process is not forked from a program that already runs threads.
    HttpsTestServer server;
    ASSERT_TRUE(server.running());
    // Must come before point_at: with no address the constructor's check asks nothing, and there
    // is an app whose time-outs can be shortened before the real check.
    start_app();  // no address yet: nothing asked
    point_at(server);
    server.serve(kVersionPath, "1.2");
    server.serve_stalling(kArchivePath, QByteArray(10000, 'P'));
    // The limits are set on an existing app, so this test calls check_for_updates itself instead
    // of relying on the constructor. The server goes quiet after 10000 bytes, and the short limit
    // keeps the wait brief.
    app_->set_download_timeouts(1s, 60s);
    const QString chosen = work_->filePath("KavrelPTZ.zip");
    UpdateAnswerer yes(true, chosen);
    app_->check_for_updates();
    ASSERT_EQ(yes.boxes.size(), 2u);
    EXPECT_EQ(yes.boxes[1].title, "Błąd pobierania");
    EXPECT_EQ(yes.boxes[1].text, "Nie udało się pobrać aktualizacji.");
    EXPECT_EQ(yes.boxes[1].icon, QMessageBox::Critical);
    EXPECT_EQ(read_file(chosen), QByteArray(10000, 'P'));  // what came stays
    EXPECT_FALSE(app_->installer_started());
}

TEST_F(UpdateCheck, TheDownloadShowsItsProgressAndCancelEndsItAsIfDeclined) {
    HttpsTestServer server;
    ASSERT_TRUE(server.running());
    point_at(server);
    server.serve(kVersionPath, "1.2");
    // 10000 bytes come at once, the rest of the announced length never.
    server.serve_stalling(kArchivePath, QByteArray(10000, 'P'));
    const QString chosen = work_->filePath("KavrelPTZ.zip");
    UpdateAnswerer yes(true, chosen);
    // Only a UI thread that runs while the download waits sees the bytes that came, and can
    // press Cancel: the download's own limits (minutes) would end it with the error box.
    const QLocale polish(QLocale::Polish);
    // Both numbers are formatted with the same Polish locale as the label, so digit grouping
    // cannot break the match. The announced total, 1058576, does not contain the digits of 10000
    // in a row, so the condition holds once the received count reaches 10000.
    yes.cancel_progress_when = [&](const SeenProgress& seen) { return seen.label.contains(polish.toString(10000)); };
    start_app();
    ASSERT_TRUE(yes.progress_cancelled);
    ASSERT_FALSE(yes.progress.empty());
    const SeenProgress& shown = yes.progress.front();
    EXPECT_EQ(shown.title, "Pobieranie aktualizacji");
    EXPECT_TRUE(shown.visible);
    EXPECT_EQ(shown.cancel_text, "Anuluj");
    // The stalling server announces 1 MiB more than it sends: 10000 + 1048576 = 1058576 bytes.
    const QString announced = polish.toString(10000 + (1 << 20));
    // The answerer records the dialog at each look, and early looks may come before the data. One
    // look with the full text is enough.
    bool saw_bytes = false;
    for (const SeenProgress& seen : yes.progress)
        saw_bytes |= seen.label == "Pobieranie aktualizacji…\nPobrano " + polish.toString(10000) + " z " + announced +
                                      " bajtów";
    EXPECT_TRUE(saw_bytes) << yes.progress.back().label.toStdString();
    // As if declined: the question only, no box after it, no half archive, the window comes up.
    EXPECT_EQ(yes.boxes.size(), 1u);
    // Unlike a stalled download, which keeps the bytes that came, a cancelled one removes its
    // file.
    EXPECT_FALSE(QFile::exists(chosen));
    EXPECT_TRUE(window_shown());
    EXPECT_FALSE(app_->installer_started());
    // The whole folder must be empty, so a partial file under another name would be noticed too.
    EXPECT_EQ(QDir(work_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

// The real program, with an operator loaded into it (operator_preload.cpp).
class RealProgram : public UpdateCheck {
protected:
    // The defaults describe a failed run, so a result that was not filled in cannot pass for a
    // success.
    struct Run {
        bool finished = false;
        int exit_code = -1;
        QString errors;
        std::chrono::milliseconds took{0};
    };
    // Runs the program to its end and collects its standard error, where the preloaded operator
    // writes its lines. The wait blocks this process, but the HTTPS server is a process of its own
    // and goes on answering.
    Run run(const QString& save_as) {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", config_.path());
        env.insert("LD_PRELOAD", KAVREL_OPERATOR_PRELOAD);
        // The address sanitizer stops a program at start when another library is loaded ahead of
        // its runtime, as LD_PRELOAD does. The option is appended so that those already set stay
        // in force.
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
        env.insert("KAVREL_TEST_ANSWER", "yes");
        env.insert("KAVREL_TEST_SAVE_AS", save_as);
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(QDir::currentPath());  // the data files
        const auto start = std::chrono::steady_clock::now();
        program.start(KAVREL_PTZ_EXECUTABLE, {});
        Run result;
        // Waits at most 60 seconds. When the window does come up, the operator closes it after 300
        // ms, so such a run ends by itself as well.
        result.finished = program.waitForFinished(60000);
        result.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (!result.finished) program.kill();
        result.exit_code = program.exitCode();
        result.errors = QString::fromUtf8(program.readAllStandardError());
        return result;
    }
};

TEST_F(RealProgram, StartsTheVerifiedInstallerWithoutWaitingAndEndsWithoutShowingItsWindow) {
    HttpsTestServer server;
    ASSERT_TRUE(server.running());
    point_at(server);
    const ReleaseKey key = new_release_key(work_->path());
    settings::set_value(settings::kUpdatePublicKey, key.public_key);
    const QString installer = work_->filePath("installer.sh");
    // The installer sleeps 8 seconds before it writes its .done file. A program that waited for it
    // would end after that file exists, and the check below would fail.
    write_file(installer, test_installer("installer-ran.txt", 8));
    const QString zip = work_->filePath("release.zip");
    ASSERT_TRUE(make_release({"archive", key.private_key, installer, "1.2", zip}));
    server.serve_file(kArchivePath, zip);
    server.serve(kVersionPath, "1.2");

    QTemporaryDir chosen;
    const Run run = this->run(chosen.filePath("KavrelPTZ.zip"));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, 0) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains("box: " + kQuestionTitle + " | " + question_text("1.2")));
    EXPECT_FALSE(run.errors.contains("window shown")) << run.errors.toStdString();
    const QStringList made = extraction_folders(chosen.path(), "1.2");
    ASSERT_EQ(made.size(), 1u);
    const QString folder = chosen.filePath(made[0]);
    const QString mark = folder + "/installer-ran.txt";
    // The program did not wait: it has ended while its installer still runs.
    EXPECT_FALSE(QFile::exists(mark + ".done"));
    // Longer than the installer's 8 seconds. Waiting here also lets it finish before the temporary
    // folder is removed.
    ASSERT_TRUE(wait_until([&] { return QFile::exists(mark + ".done"); }, 20s));
    EXPECT_EQ(read_file(mark), "args=0 cwd=" + QDir(folder).canonicalPath().toUtf8() + "\n");
}

TEST_F(RealProgram, AWrongSignatureStartsNothingAndTheWindowComesUp) {
    HttpsTestServer server;
    ASSERT_TRUE(server.running());
    point_at(server);
    const ReleaseKey key = new_release_key(work_->path());
    const ReleaseKey other = new_release_key(work_->path(), "other-key.pem");
    settings::set_value(settings::kUpdatePublicKey, key.public_key);
    // The release is well formed and signed by the release tool, but with the key whose public
    // half is not in the settings.
    serve_release(server, other);

    QTemporaryDir chosen;
    const Run run = this->run(chosen.filePath("KavrelPTZ.zip"));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, 0) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains("box: Błąd instalacji | Podpis instalatora jest nieprawidłowy"))
        << run.errors.toStdString();
    // The error box does not end the program: start-up goes on to the main window, and closing
    // that gives the exit code 0 checked above.
    EXPECT_TRUE(run.errors.contains("window shown"));
    EXPECT_FALSE(QFile::exists(chosen.filePath("installer-ran.txt")));
}

}  // namespace
