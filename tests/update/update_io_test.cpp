// The update check's input and output against real things: HTTPS to a loopback server with a
// test CA, extraction of crafted archives, and Ed25519 signatures made by the release tool.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <random>

#include "https_test_server.h"
#include "qt_printers.h"
#include "release_fixtures.h"
#include "update/https_client.h"
#include "update/safe_unzip.h"
#include "update/signature.h"

namespace {

using namespace kavrel::testing;
using namespace kavrel::update;

HttpsOptions trusting(const HttpsTestServer& server) {
    HttpsOptions options;
    options.ca_file = server.ca_file();
    return options;
}

std::string url(const HttpsTestServer& server, const char* path) {
    return (server.base_url() + path).toStdString();
}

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
    EXPECT_NE(reply.error.find("certificate"), std::string::npos) << reply.error;

    // A body longer than allowed is not kept.
    server.serve("/long.txt", QByteArray(5000, '1'));
    reply = https_get_text(url(server, "/long.txt"), trusting(server), 4096);
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(reply.body.empty());

    // Plain HTTP is never spoken.
    QString plain = server.base_url();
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
    QByteArray body(24 * 1024 * 1024 + 123, '\0');
    std::mt19937 random(7);
    for (char& c : body) c = static_cast<char>(random());
    server.serve(kArchivePath, body);

    const QString saved = dir.filePath("KavrelPTZ.zip");
    write_file(saved, "an older file of the same name, longer than nothing");
    const auto result = https_download_to_file(url(server, kArchivePath), saved, trusting(server));
    ASSERT_EQ(result.outcome, DownloadResult::Outcome::Done) << result.error;
    EXPECT_EQ(result.bytes, static_cast<std::uint64_t>(body.size()));
    EXPECT_LE(result.largest_piece, kDownloadPiece);
    EXPECT_GE(result.pieces, result.bytes / kDownloadPiece);
    EXPECT_TRUE(read_file(saved) == body);

    // An error page is written like any body: the status is not examined.
    server.serve(kArchivePath, "<html>500</html>", 500);
    const auto page = https_download_to_file(url(server, kArchivePath), saved, trusting(server));
    EXPECT_EQ(page.outcome, DownloadResult::Outcome::Done);
    EXPECT_EQ(page.status, 500);
    EXPECT_EQ(read_file(saved), "<html>500</html>");
}

TEST(UpdateDownload, AStallEndsTheDownloadAndKeepsWhatCame) {
    HttpsTestServer server;
    ASSERT_TRUE(server.running());
    QTemporaryDir dir;
    server.serve_stalling(kArchivePath, QByteArray(20000, 'z'));
    HttpsOptions options = trusting(server);
    options.total_timeout = std::chrono::seconds(60);
    options.stall_timeout = std::chrono::milliseconds(1000);
    const QString saved = dir.filePath("KavrelPTZ.zip");
    const auto result = https_download_to_file(url(server, kArchivePath), saved, options);
    EXPECT_EQ(result.outcome, DownloadResult::Outcome::NetworkError);
    EXPECT_NE(result.error.find("no data received"), std::string::npos) << result.error;
    EXPECT_EQ(read_file(saved), QByteArray(20000, 'z'));

    // The time limit for the whole download ends it too.
    options.stall_timeout = std::chrono::milliseconds(0);
    options.total_timeout = std::chrono::milliseconds(1500);
    EXPECT_EQ(https_download_to_file(url(server, kArchivePath), saved, options).outcome,
              DownloadResult::Outcome::NetworkError);
}

TEST(UpdateDownload, FileAndNetworkFailuresAreToldApart) {
    HttpsTestServer server;
    ASSERT_TRUE(server.running());
    QTemporaryDir dir;
    server.serve(kArchivePath, "PK...");
    const auto unwritable =
        https_download_to_file(url(server, kArchivePath), dir.filePath("no/such/folder/a.zip"), trusting(server));
    EXPECT_EQ(unwritable.outcome, DownloadResult::Outcome::FileError);

    const auto refused = https_download_to_file((refused_url() + kArchivePath).toStdString(),
                                                dir.filePath("a.zip"), HttpsOptions{});
    EXPECT_EQ(refused.outcome, DownloadResult::Outcome::NetworkError);
}

TEST(UpdateUnzip, EntryNamesThatCouldLeaveTheFolder) {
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
    EXPECT_EQ(*safe_entry_path("./a//b/"), (std::vector<std::string>{"a", "b"}));
}

TEST(UpdateUnzip, ExtractsEverySafeEntryAndNothingOutsideTheFolder) {
    QTemporaryDir outer;
    QDir(outer.path()).mkpath("target");
    QDir(outer.path()).mkpath("elsewhere");
    const QString target = outer.filePath("target");
    // A link already in the folder must not carry an entry out of it.
    ASSERT_TRUE(QFile::link(outer.filePath("elsewhere"), target + "/linked"));
    write_file(target + "/KavrelPTZ.exe", "old installer");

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
    EXPECT_EQ(report.written, (std::vector<std::string>{"KavrelPTZ.exe", "docs/readme.txt", "evil-link/through.txt",
                                                        "plain.txt"}));
    EXPECT_EQ(report.refused.size(), 6u);
    ASSERT_EQ(report.failed.size(), 1u);
    EXPECT_EQ(report.failed.front().rfind("linked/through.txt", 0), 0u) << report.failed.front();

    EXPECT_EQ(read_file(target + "/KavrelPTZ.exe"), "new installer");
    EXPECT_EQ(read_file(target + "/docs/readme.txt"), "read me");
    EXPECT_EQ(read_file(target + "/plain.txt"), "plain");
    // The refused link was not made; its name became a plain folder for the next entry.
    EXPECT_FALSE(QFileInfo(target + "/evil-link").isSymLink());
    EXPECT_EQ(read_file(target + "/evil-link/through.txt"), "out");
    EXPECT_TRUE(QFileInfo(target + "/KavrelPTZ.exe").isExecutable());
    EXPECT_FALSE(QFileInfo(target + "/plain.txt").isExecutable());

    // Outside the target: only what the test itself put there.
    QStringList outside = QDir(outer.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    outside.sort();
    EXPECT_EQ(outside, (QStringList{"elsewhere", "target", "update.zip"}));
    EXPECT_TRUE(QDir(outer.filePath("elsewhere")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_FALSE(QFile::exists("/drive.txt"));
    // No temporary files stay behind.
    QStringList left = QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    left.sort();
    EXPECT_EQ(left, (QStringList{"KavrelPTZ.exe", "docs", "evil-link", "linked", "plain.txt"}));
}

TEST(UpdateUnzip, AnErrorPageIsNoArchive) {
    QTemporaryDir dir;
    write_file(dir.filePath("KavrelPTZ.zip"), "<html><body>500 Internal Server Error</body></html>");
    const auto report = extract_zip(dir.filePath("KavrelPTZ.zip"), dir.path());
    EXPECT_FALSE(report.opened);
    EXPECT_FALSE(report.error.empty());
    EXPECT_TRUE(report.written.empty());
}

TEST(UpdateSignature, OnlyTheReleaseKeysSignatureOverTheSameBytesPasses) {
    QTemporaryDir dir;
    const ReleaseKey key = new_release_key(dir.path());
    const ReleaseKey other = new_release_key(dir.path(), "other-key.pem");
    ASSERT_FALSE(key.public_key.isEmpty());
    ASSERT_FALSE(other.public_key.isEmpty());

    const QString installer = dir.filePath("installer.sh");
    write_file(installer, test_installer());
    ASSERT_TRUE(make_release({"archive", key.private_key, installer, dir.filePath("release.zip")}));
    QDir(dir.path()).mkpath("out");
    const QString out = dir.filePath("out");
    ASSERT_TRUE(extract_zip(dir.filePath("release.zip"), out).opened);
    const QString exe = out + "/KavrelPTZ.exe";
    const QString sig = exe + ".sig";
    const QString pem = "-----BEGIN PUBLIC KEY-----\n" + key.public_key + "\n-----END PUBLIC KEY-----\n";

    using Outcome = SignatureCheck::Outcome;
    EXPECT_EQ(verify_signature(exe, sig, key.public_key).outcome, Outcome::Valid);
    EXPECT_EQ(verify_signature(exe, sig, pem).outcome, Outcome::Valid);
    EXPECT_EQ(verify_signature(exe, sig, other.public_key).outcome, Outcome::BadSignature);
    EXPECT_EQ(verify_signature(exe, sig, "").outcome, Outcome::NoKey);
    EXPECT_EQ(verify_signature(exe, sig, "not a key").outcome, Outcome::BadKey);
    // An RSA or EC key is not an Ed25519 key.
    EXPECT_EQ(verify_signature(exe, sig, "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE").outcome, Outcome::BadKey);
    EXPECT_EQ(verify_signature(exe, out + "/missing.sig", key.public_key).outcome, Outcome::NoSignature);

    write_file(dir.filePath("short.sig"), read_file(sig).left(63));
    EXPECT_EQ(verify_signature(exe, dir.filePath("short.sig"), key.public_key).outcome, Outcome::BadSignature);

    QByteArray changed = read_file(exe);
    changed[changed.size() - 2] = 'X';
    write_file(exe, changed);
    EXPECT_EQ(verify_signature(exe, sig, key.public_key).outcome, Outcome::BadSignature);
}

}  // namespace
