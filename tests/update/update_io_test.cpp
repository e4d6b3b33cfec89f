// The update check's input and output against real things: HTTPS to a loopback server with a
// test CA, extraction of crafted archives, and Ed25519 signatures made by the release tool.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <random>
#include <thread>

#include "https_test_server.h"
#include "qt_printers.h"
#include "release_fixtures.h"
#include "update/download_job.h"
#include "update/https_client.h"
#include "update/safe_unzip.h"
#include "update/release_check.h"
#include "update/signature.h"

namespace {

using namespace kavrel::testing;
using namespace kavrel::update;

// Polls `pred` (no event loop needed here) until it holds or the time is up.
bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    // steady_clock keeps the deadline right even if the system time is changed while waiting.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        // The condition is asked once more after the deadline, so one that came true during the
        // last sleep still counts.
        if (std::chrono::steady_clock::now() >= deadline) return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Sets the CA file alone and leaves the other options at their defaults. Tests that need other
// time limits change the returned copy.
HttpsOptions trusting(const HttpsTestServer& server) {
    HttpsOptions options;
    options.ca_file = server.ca_file();
    return options;
}

// The path is appended as it stands, so it has to bring its own leading slash.
std::string url(const HttpsTestServer& server, const char* path) {
    return (server.base_url() + path).toStdString();
}

// Here ok tells whether a whole body came over a verified connection within the size limit, while
// status tells what the server thought of the request. The two are checked apart: a 404 with a
// body is still ok.
TEST(UpdateHttps, GetsTextWithItsStatusOnlyFromAVerifiedServer) {
    HttpsTestServer server;
    ASSERT_TRUE(server.running());
    server.serve(kVersionPath, "1.2\n");
    server.serve("/missing-but-with-body.txt", "9.9", 404);

    auto reply = https_get_text(url(server, kVersionPath), trusting(server), 4096);
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "1.2\n");

    reply = https_get_text(url(server, "/missing-but-with-body.txt"), trusting(server), 4096);
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.status, 404);

    // Without the test CA the system's store alone does not know the server.
    reply = https_get_text(url(server, kVersionPath), HttpsOptions{}, 4096);
    EXPECT_FALSE(reply.ok);
    // The message has to name the certificate, otherwise a failure for another reason, such as a
    // server that is down, would pass for a refusal.
    EXPECT_NE(reply.error.find("certificate"), std::string::npos) << reply.error;

    // A body longer than allowed is not kept.
    server.serve("/long.txt", QByteArray(5000, '1'));
    // 5000 bytes against a limit of 4096: the reply fails with an empty body, not with the first
    // 4096 bytes, so a caller cannot take a cut text for a whole one.
    reply = https_get_text(url(server, "/long.txt"), trusting(server), 4096);
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(reply.body.empty());

    // Plain HTTP is never spoken.
    QString plain = server.base_url();
    // Host and port stay the same and only the scheme changes, so the server is there to be
    // reached and the request list below would show a request that got through.
    plain.replace("https://", "http://");
    reply = https_get_text((plain + kVersionPath).toStdString(), trusting(server), 4096);
    EXPECT_FALSE(reply.ok);
    // Only the verified request reached the server.
    EXPECT_EQ(server.requests(), (QStringList{kVersionPath, "/missing-but-with-body.txt", "/long.txt"}));
}

TEST(UpdateHttps, RefusesACertificateNotSignedByTheTrustedCa) {
    HttpsTestServer rogue(/*untrusted=*/true);
    ASSERT_TRUE(rogue.running());
    rogue.serve(kVersionPath, "9.9");
    // The CA file is given here as well, so what fails is the match between certificate and CA,
    // not a missing CA.
    const auto reply = https_get_text(url(rogue, kVersionPath), trusting(rogue), 4096);
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(reply.body.empty());
    EXPECT_TRUE(rogue.requests().isEmpty());  // nothing was asked over that connection
}

TEST(UpdateHttps, NoServerFailsAtOnce) {
    const auto reply = https_get_text((refused_url() + kVersionPath).toStdString(), HttpsOptions{}, 4096);
    EXPECT_FALSE(reply.ok);
    EXPECT_FALSE(reply.error.empty());
}

TEST(UpdateDownload, WritesALargeBodyPieceByPieceWhatEverTheStatus) {
    HttpsTestServer server;
    ASSERT_TRUE(server.running());
    QTemporaryDir dir;
    // 24 * 1048576 + 123 = 25165947 bytes. The number is odd, so no even piece size divides it and
    // the last piece would be a short one.
    QByteArray body(24 * 1024 * 1024 + 123, '\0');
    // A fixed seed gives the same body on each run, and its irregular bytes make a lost, doubled
    // or swapped piece show up in the comparison.
    std::mt19937 random(7);
    for (char& c : body) c = static_cast<char>(random());
    server.serve(kArchivePath, body);

    const QString saved = dir.filePath("KavrelPTZ.zip");
    // The target already exists, so the download has to replace the file and not append to it or
    // refuse.
    write_file(saved, "an older file of the same name, longer than nothing");
    const auto result = https_download_to_file(url(server, kArchivePath), saved, trusting(server));
    ASSERT_EQ(result.outcome, DownloadResult::Outcome::Done) << result.error;
    EXPECT_EQ(result.bytes, static_cast<std::uint64_t>(body.size()));
    // This bound and the next belong together: no piece is above the limit, and there are at least
    // as many pieces as the size requires. A body gathered in memory and written in one go would
    // break both.
    EXPECT_LE(result.largest_piece, kDownloadPiece);
    EXPECT_GE(result.pieces, result.bytes / kDownloadPiece);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two values of 24 MiB each.
    EXPECT_TRUE(read_file(saved) == body);

    // An error page is written like any body: the status is not examined.
    server.serve(kArchivePath, "<html>500</html>", 500);
    const auto page = https_download_to_file(url(server, kArchivePath), saved, trusting(server));
    EXPECT_EQ(page.outcome, DownloadResult::Outcome::Done);
    // The status is handed back for the caller to judge, since the outcome alone does not tell an
    // error page from an archive.
    EXPECT_EQ(page.status, 500);
    // 16 bytes now stand where 25165947 stood, so the old content must have been cut off and not
    // just overwritten at its start.
    EXPECT_EQ(read_file(saved), "<html>500</html>");
}

TEST(UpdateDownload, AStallEndsTheDownloadAndKeepsWhatCame) {
    HttpsTestServer server;
    ASSERT_TRUE(server.running());
    QTemporaryDir dir;
    // The server sends these 20000 bytes and then goes quiet, although the response announces
    // more.
    server.serve_stalling(kArchivePath, QByteArray(20000, 'z'));
    HttpsOptions options = trusting(server);
    // A minute for the whole download is far more than the one second allowed for a stall, so the
    // stall limit is the one that ends it. The error text below confirms which limit it was.
    options.total_timeout = std::chrono::seconds(60);
    options.stall_timeout = std::chrono::milliseconds(1000);
    const QString saved = dir.filePath("KavrelPTZ.zip");
    const auto result = https_download_to_file(url(server, kArchivePath), saved, options);
    EXPECT_EQ(result.outcome, DownloadResult::Outcome::NetworkError);
    EXPECT_NE(result.error.find("no data received"), std::string::npos) << result.error;
    EXPECT_EQ(read_file(saved), QByteArray(20000, 'z'));

    // The time limit for the whole download ends it too.
    options.stall_timeout = std::chrono::milliseconds(0);
    // Both limits end in the same NetworkError. A caller that wants to tell them apart has only
    // the error text.
    options.total_timeout = std::chrono::milliseconds(1500);
    EXPECT_EQ(https_download_to_file(url(server, kArchivePath), saved, options).outcome,
              DownloadResult::Outcome::NetworkError);
}

TEST(UpdateDownload, AJobOnItsOwnThreadTellsItsProgressAndStopsWhenCancelled) {
    HttpsTestServer server;
    ASSERT_TRUE(server.running());
    QTemporaryDir dir;
    server.serve_stalling(kArchivePath, QByteArray(20000, 'z'));
    HttpsOptions options = trusting(server);
    // Both limits are far longer than the waits of 30 seconds below, so within the test only
    // cancel() can end the download.
    options.total_timeout = std::chrono::minutes(5);
    options.stall_timeout = std::chrono::minutes(5);
    const QString saved = dir.filePath("KavrelPTZ.zip");
    // The job starts with its construction; there is no separate call to start it.
    DownloadJob job(url(server, kArchivePath), saved, options);
    // Once all 20000 bytes are in, the worker has nothing to do but wait for more. Cancelling at
    // this point shows that it also stops while no data is arriving.
    ASSERT_TRUE(eventually([&] { return job.received() == 20000; }, std::chrono::seconds(30)));
    // The announced length is 20000 + 1048576 = 1068576 bytes, 1 MiB more than the server sends,
    // so the job cannot finish by itself.
    EXPECT_EQ(job.total(), 20000u + (1u << 20));
    EXPECT_FALSE(job.finished());
    job.cancel();
    // Well within the download's own limits of minutes.
    ASSERT_TRUE(job.wait_for(std::chrono::seconds(30)));
    EXPECT_EQ(job.result().outcome, DownloadResult::Outcome::Cancelled);
    EXPECT_EQ(read_file(saved), QByteArray(20000, 'z'));  // removing it is the caller's choice
}

TEST(UpdateDownload, FileAndNetworkFailuresAreToldApart) {
    HttpsTestServer server;
    ASSERT_TRUE(server.running());
    QTemporaryDir dir;
    server.serve(kArchivePath, "PK...");
    // The server would deliver, but the parent folders do not exist and the download does not
    // create them, so only the file side can fail.
    const auto unwritable =
        https_download_to_file(url(server, kArchivePath), dir.filePath("no/such/folder/a.zip"), trusting(server));
    EXPECT_EQ(unwritable.outcome, DownloadResult::Outcome::FileError);

    // The reverse case: the folder can be written to, and it is the connection that fails.
    const auto refused = https_download_to_file((refused_url() + kArchivePath).toStdString(),
                                                dir.filePath("a.zip"), HttpsOptions{});
    EXPECT_EQ(refused.outcome, DownloadResult::Outcome::NetworkError);
}

TEST(UpdateUnzip, EntryNamesThatCouldLeaveTheFolder) {
    // Besides plain climbing, the table covers names that only some systems read as paths: drive
    // letters with and without a slash, backslashes, and a colon inside a file name. They are
    // refused on every platform. A name that comes to no part at all, such as "./", is refused
    // too, and so is "a/..", which would end at the folder itself.
    struct Case {
        const char* name;
        bool safe;
    } const cases[] = {
        {"KavrelPTZ.exe", true},     {"sub/dir/file.txt", true},  {"./a/./b", true},
        {"folder/", true},           {"", false},                 {"/etc/passwd", false},
        {"../up.txt", false},        {"a/../../up.txt", false},   {"a/..", false},
        {"..", false},               {"C:/Windows/x.exe", false}, {"C:x.exe", false},
        {"a\\..\\..\\x", false},     {"\\\\server\\x", false},    {"./", false},
        {"dir/file:stream", false},
    };
    for (const auto& c : cases) EXPECT_EQ(safe_entry_path(c.name).has_value(), c.safe) << '"' << c.name << '"';
    // The parts come back cleaned: the dot, the empty part between the two slashes and the
    // trailing slash are dropped, leaving a and b. A slash at the very start is not dropped in
    // this way but makes the name unsafe.
    EXPECT_EQ(*safe_entry_path("./a//b/"), (std::vector<std::string>{"a", "b"}));
}

TEST(UpdateUnzip, ExtractsEverySafeEntryAndNothingOutsideTheFolder) {
    // The target lies one level down, so an entry that climbs out by one step lands in this
    // temporary folder, where the listing further below would find it.
    QTemporaryDir outer;
    QDir(outer.path()).mkpath("target");
    QDir(outer.path()).mkpath("elsewhere");
    const QString target = outer.filePath("target");
    // A link already in the folder must not carry an entry out of it.
    ASSERT_TRUE(QFile::link(outer.filePath("elsewhere"), target + "/linked"));
    // An update must be able to replace a file left by an earlier extraction.
    write_file(target + "/KavrelPTZ.exe", "old installer");

    // The third field is the Unix mode stored with the entry, and nullopt stores none. The file
    // type bits in it are what makes evil-link a symbolic link, with its content as the link's
    // target.
    const std::vector<ZipEntry> entries = {
        {"KavrelPTZ.exe", "new installer", S_IFREG | 0755},
        {"docs/readme.txt", "read me", std::nullopt},
        {"../climbed.txt", "out", std::nullopt},
        {"docs/../../climbed2.txt", "out", std::nullopt},
        {(outer.filePath("absolute.txt")).toStdString(), "out", std::nullopt},
        {"C:/drive.txt", "out", std::nullopt},
        {"..\\backslash.txt", "out", std::nullopt},
        {"evil-link", outer.filePath("elsewhere").toUtf8(), S_IFLNK | 0777},
        {"evil-link/through.txt", "out", std::nullopt},
        {"linked/through.txt", "out", std::nullopt},
        {"plain.txt", "plain", S_IFREG | 0644},
    };
    const QString archive = outer.filePath("update.zip");
    ASSERT_TRUE(write_zip(archive, entries));

    const auto report = extract_zip(archive, target);
    ASSERT_TRUE(report.opened) << report.error;
    // The eleven entries divide into four written, six refused and one failed, and the written
    // ones keep their order in the archive. One bad entry does not stop those after it: plain.txt
    // comes last and is still written.
    EXPECT_EQ(report.written, (std::vector<std::string>{"KavrelPTZ.exe", "docs/readme.txt", "evil-link/through.txt",
                                                        "plain.txt"}));
    // Refused are the two climbing names, the absolute path, the drive path, the backslash name
    // and the symbolic link itself.
    EXPECT_EQ(report.refused.size(), 6u);
    ASSERT_EQ(report.failed.size(), 1u);
    // linked/through.txt has a harmless name and is stopped only on disk, where the existing link
    // is met. That is why it counts as failed and not as refused. Only the start of the text is
    // compared, as a reason may follow the name.
    EXPECT_EQ(report.failed.front().rfind("linked/through.txt", 0), 0u) << report.failed.front();

    EXPECT_EQ(read_file(target + "/KavrelPTZ.exe"), "new installer");
    EXPECT_EQ(read_file(target + "/docs/readme.txt"), "read me");
    EXPECT_EQ(read_file(target + "/plain.txt"), "plain");
    // The refused link was not made; its name became a plain folder for the next entry.
    EXPECT_FALSE(QFileInfo(target + "/evil-link").isSymLink());
    EXPECT_EQ(read_file(target + "/evil-link/through.txt"), "out");
    // The mode from the archive reaches the file, even though one of that name was already there:
    // 0755 gives an executable file, 0644 does not.
    EXPECT_TRUE(QFileInfo(target + "/KavrelPTZ.exe").isExecutable());
    EXPECT_FALSE(QFileInfo(target + "/plain.txt").isExecutable());

    // Outside the target: only what the test itself put there.
    QStringList outside = QDir(outer.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    outside.sort();
    EXPECT_EQ(outside, (QStringList{"elsewhere", "target", "update.zip"}));
    // Both links point here, the one that existed before and the one in the archive, so an entry
    // written through either would show up in this folder.
    EXPECT_TRUE(QDir(outer.filePath("elsewhere")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    // This is where C:/drive.txt would end up if the drive were stripped and the rest used as a
    // path.
    EXPECT_FALSE(QFile::exists("/drive.txt"));
    // No temporary files stay behind.
    QStringList left = QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // The sort goes by character code, so the capital K comes before the small letters in the
    // expected list.
    left.sort();
    EXPECT_EQ(left, (QStringList{"KavrelPTZ.exe", "docs", "evil-link", "linked", "plain.txt"}));
}

TEST(UpdateUnzip, AnErrorPageIsNoArchive) {
    QTemporaryDir dir;
    write_file(dir.filePath("KavrelPTZ.zip"), "<html><body>500 Internal Server Error</body></html>");
    const auto report = extract_zip(dir.filePath("KavrelPTZ.zip"), dir.path());
    // A download reports Done for an error page as well, so opening the archive is the step that
    // has to turn it away.
    EXPECT_FALSE(report.opened);
    EXPECT_FALSE(report.error.empty());
    EXPECT_TRUE(report.written.empty());
}

TEST(UpdateRelease, TheReleaseToolsArchivePassesOnlyForItsKeyVersionAndInstaller) {
    QTemporaryDir dir;
    const ReleaseKey key = new_release_key(dir.path());
    // A second, equally genuine key. A release checked against it shows that a well-formed
    // signature is not enough; it has to come from the right key.
    const ReleaseKey other = new_release_key(dir.path(), "other-key.pem");
    ASSERT_FALSE(key.public_key.isEmpty());
    ASSERT_FALSE(other.public_key.isEmpty());

    const QString installer = dir.filePath("installer.sh");
    write_file(installer, test_installer());
    // The tool takes only a version the program would take.
    for (const char* bad : {"1.2-beta", "<b>1.2</b>", "1..2", "", "1.2.", "123456789.123456789.123456789.1234"})
        EXPECT_FALSE(make_release({"archive", key.private_key, installer, bad, dir.filePath("bad.zip")})) << bad;
    // A version that is turned down must not leave an archive behind that could be published by
    // mistake.
    EXPECT_FALSE(QFile::exists(dir.filePath("bad.zip")));
    ASSERT_TRUE(make_release({"archive", key.private_key, installer, "1.2", dir.filePath("release.zip")}));
    QDir(dir.path()).mkpath("out");
    const QString out = dir.filePath("out");
    const auto report = extract_zip(dir.filePath("release.zip"), out);
    ASSERT_TRUE(report.opened);
    EXPECT_EQ(report.written, (std::vector<std::string>{"KavrelPTZ.exe", "KavrelPTZ.release", "KavrelPTZ.release.sig"}));
    const QByteArray sha256 = QCryptographicHash::hash(test_installer(), QCryptographicHash::Sha256).toHex();
    // The statement is compared byte for byte because the signature is made over exactly this
    // text. It ties the version to the installer through the hash, so one signature covers both.
    EXPECT_EQ(read_file(out + "/KavrelPTZ.release"), "Kavrel-PTZ release\nversion: 1.2\nsha256: " + sha256 + "\n");
    // An Ed25519 signature is 64 bytes, stored raw and without any text encoding.
    EXPECT_EQ(read_file(out + "/KavrelPTZ.release.sig").size(), 64);
    const QString pem = "-----BEGIN PUBLIC KEY-----\n" + key.public_key + "\n-----END PUBLIC KEY-----\n";

    using Outcome = ReleaseCheck::Outcome;
    // Each row departs from the first in one respect, so the outcome can be put down to that. The
    // offered version has to equal the signed one as written: 1.2.0 does not pass for 1.2. The
    // signed version must also be above the running one, so 1.2 over 1.2 is NotNewer.
    struct Case {
        const char* what;
        QString key;
        const char* offered;
        const char* running;
        Outcome outcome;
    } const cases[] = {
        {"as released", key.public_key, "1.2", "1.1", Outcome::Valid},
        {"the key as PEM", pem, "1.2", "1.1", Outcome::Valid},
        {"another key", other.public_key, "1.2", "1.1", Outcome::BadSignature},
        {"no key", "", "1.2", "1.1", Outcome::NoKey},
        {"not a key", "not a key", "1.2", "1.1", Outcome::BadKey},
        // An RSA or EC key is not an Ed25519 key.
        {"an EC key", "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE", "1.2", "1.1", Outcome::BadKey},
        {"offered as another version", key.public_key, "1.3", "1.1", Outcome::WrongVersion},
        {"offered as the same number written otherwise", key.public_key, "1.2.0", "1.1", Outcome::WrongVersion},
        {"not newer than the running version", key.public_key, "1.2", "1.2", Outcome::NotNewer},
        {"older than the running version", key.public_key, "1.2", "2.0", Outcome::NotNewer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReleaseCheck check = check_release(out, c.key, c.offered, c.running);
        EXPECT_EQ(check.outcome, c.outcome) << check.detail;
    }
    // The version reported is the one in the signed statement, 1.2, and not the 1.3 that was
    // offered, even when the check fails.
    EXPECT_EQ(check_release(out, key.public_key, "1.3", "1.1").version, "1.2");

    // Each file changed or missing.
    const auto changed = [&](const QString& name, const std::function<void(QByteArray&)>& change) {
        // The original is put back after each check, so the changes do not add up and each outcome
        // belongs to one change only.
        const QByteArray original = read_file(out + "/" + name);
        QByteArray data = original;
        change(data);
        write_file(out + "/" + name, data);
        const Outcome outcome = check_release(out, key.public_key, "1.2", "1.1").outcome;
        write_file(out + "/" + name, original);
        return outcome;
    };
    // One byte replaced with the length unchanged, then one byte added: both must break the match
    // with the signed hash.
    EXPECT_EQ(changed("KavrelPTZ.exe", [](QByteArray& d) { d[d.size() - 2] = 'X'; }), Outcome::BadSignature);
    EXPECT_EQ(changed("KavrelPTZ.exe", [](QByteArray& d) { d += "\n"; }), Outcome::BadSignature);
    // The altered statement still reads well but now differs from the offered 1.2. BadSignature
    // instead of WrongVersion shows that the signature is judged before the content is believed.
    EXPECT_EQ(changed("KavrelPTZ.release", [](QByteArray& d) { d.replace("1.2", "1.3"); }), Outcome::BadSignature);
    // A signature of 63 bytes, and on the next check one of full length with a single bit flipped.
    EXPECT_EQ(changed("KavrelPTZ.release.sig", [](QByteArray& d) { d.chop(1); }), Outcome::BadSignature);
    EXPECT_EQ(changed("KavrelPTZ.release.sig", [](QByteArray& d) { d[0] = static_cast<char>(d[0] ^ 1); }),
              Outcome::BadSignature);
    // Confirms that the files are back as released, so the failures above came from the changes
    // and not from a damaged folder.
    EXPECT_EQ(check_release(out, key.public_key, "1.2", "1.1").outcome, Outcome::Valid);
    for (const char* name : {"KavrelPTZ.release", "KavrelPTZ.release.sig"}) {
        SCOPED_TRACE(name);
        // A missing signature counts the same as a missing statement. Only a signature that is
        // there but does not fit gives BadSignature.
        const QByteArray kept = read_file(out + "/" + name);
        QFile::remove(out + "/" + name);
        EXPECT_EQ(check_release(out, key.public_key, "1.2", "1.1").outcome, Outcome::NoStatement);
        write_file(out + "/" + name, kept);
    }
    // A signature over something that is no statement.
    write_file(out + "/KavrelPTZ.release", "version 1.2\n");
    // Signed with the right key, so the signature holds and the refusal can only come from reading
    // the text.
    write_file(out + "/KavrelPTZ.release.sig", sign(key.private_key, "version 1.2\n"));
    EXPECT_EQ(check_release(out, key.public_key, "1.2", "1.1").outcome, Outcome::BadStatement);
}

TEST(UpdateRelease, AnExtractionFolderIsNewAndOwnersOnlyAndTakesOnlyWhatIsWanted) {
    QTemporaryDir dir;
    std::string error;
    // The same prefix twice must give two folders, so a second attempt does not meet files left by
    // the first.
    const auto first = make_extraction_folder(dir.path(), "KavrelPTZ-1.2-", error);
    const auto second = make_extraction_folder(dir.path(), "KavrelPTZ-1.2-", error);
    ASSERT_TRUE(first && second) << error;
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(QFileInfo(*first).fileName().startsWith("KavrelPTZ-1.2-"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(*first).constData(), &info), 0);
    // The mask drops the file type bits. 0700 leaves group and others without access, so other
    // ordinary accounts cannot place files beside the installer.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // A missing parent is reported as a failure and not created.
    EXPECT_FALSE(make_extraction_folder(dir.filePath("missing"), "x-", error));

    const QString archive = dir.filePath("release.zip");
    // One wanted file and three kinds of unwanted ones: a neighbour in the same folder, the same
    // name one level deeper, and the same name outside the folder.
    ASSERT_TRUE(write_zip(archive, {{"KavrelPTZ.exe", "installer", S_IFREG | 0755},
                                    {"version.dll", "beside it", std::nullopt},
                                    {"sub/KavrelPTZ.exe", "deeper", std::nullopt},
                                    {"../KavrelPTZ.exe", "out", std::nullopt}}));
    // The filter gets the path already split into parts. Comparing the whole list and not just the
    // last part is what keeps sub/KavrelPTZ.exe out.
    const auto report = extract_zip(archive, *first, [](const std::vector<std::string>& parts) {
        return parts == std::vector<std::string>{"KavrelPTZ.exe"};
    });
    ASSERT_TRUE(report.opened);
    EXPECT_EQ(report.written, std::vector<std::string>{"KavrelPTZ.exe"});
    EXPECT_EQ(report.skipped, (std::vector<std::string>{"version.dll", "sub/KavrelPTZ.exe"}));
    // The filter would not have wanted this entry either, yet it is listed as refused: an unsafe
    // name is reported as such and does not disappear among the skipped ones.
    EXPECT_EQ(report.refused, std::vector<std::string>{"../KavrelPTZ.exe"});
    // Skipped entries leave nothing behind, not even an empty folder named sub.
    EXPECT_EQ(QDir(*first).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"KavrelPTZ.exe"});
}

}  // namespace
