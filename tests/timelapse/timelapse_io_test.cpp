// The FTP client against a real FTP server on loopback, and the capture loop's own rules.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "video/frame.h"
#include "ftp_server_process.h"
#include "stdout_capture.h"
#include "timelapse/capture_loop.h"
#include "timelapse/ftp_client.h"
#include "timelapse/photo_file.h"
#include "timelapse/timelapse_rules.h"

namespace {

using namespace std::chrono_literals;
using kavrel::testing::FtpServerProcess;
using namespace kavrel::timelapse;

// Bytes an ASCII-mode transfer would change (line ends, NUL, ^Z), then 300 kB.
std::string jpeg_like_payload() {
    // The length is given because a string built from the bare pointer would end at the embedded
    // NUL, after six bytes. The 14 counts FF, D8, four line-end bytes, the NUL, the six letters of
    // "binary" and ^Z.
    std::string bytes("\xFF\xD8\r\n\n\r\0binary\x1A", 14);
    bytes.append(300000, '\x7F');
    return bytes;
}

class FtpClient : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(root.path() + "/server/zdjęcia kamery;type=a"));
        ASSERT_TRUE(QDir().mkpath(root.path() + "/local"));
        local_file = (root.path() + "/local/20261214_120000.jpg").toStdString();
        std::ofstream(local_file, std::ios::binary) << payload;
    }
    bool start_server(bool read_only = false, long stall_after = -1, const std::string& perm = {}) {
        kavrel::testing::FtpServerOptions options;
        options.read_only = read_only;
        options.perm = perm;
        options.stall_after = stall_after;
        options.address = "127.0.9.20";
        options.root = (root.path() + "/server").toStdString();
        server = std::make_unique<FtpServerProcess>(options);
        const bool ok = server->start();
        if (!ok) ADD_FAILURE() << server->error();
        return ok;
    }
    FtpSettings settings(const std::string& folder = "zdjęcia kamery;type=a") const {
        return {"127.0.9.20", std::to_string(server->port()), "kamera", "ftp-secret", folder};
    }
    std::string stored(const std::string& folder = "zdjęcia kamery;type=a") const {
        std::ifstream in((root.path().toStdString() + "/server/" + folder + "/20261214_120000.jpg"), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    QTemporaryDir root;
    std::string local_file;
    const std::string payload = jpeg_like_payload();
    // Declared after root, so it is destroyed first: the server object is gone before its folder
    // is deleted.
    std::unique_ptr<FtpServerProcess> server;
    // Two-second limits keep the failure tests short. The null last field means no cancel flag;
    // the stall test passes options of its own to set one.
    FtpOptions fast{std::chrono::milliseconds(2000), std::chrono::milliseconds(2000), nullptr};
};

TEST_F(FtpClient, StoresTheFileUnderItsBaseNameInTheFolderByteForByte) {
    ASSERT_TRUE(start_server());
    const FtpResult result = ftp_store(settings(), local_file, fast);
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(stored(), payload);
    // A folder given from the root, and a backslash path's base name.
    const std::string windows_style = root.path().toStdString() + "/local\\20261214_120000.jpg";
    // Where a backslash is an ordinary character, this makes a single file named
    // "local\20261214_120000.jpg" beside the local folder. The upload must still drop everything
    // up to the backslash, as the next check of the server's root shows.
    std::ofstream(windows_style, std::ios::binary) << "x";
    EXPECT_TRUE(ftp_store(settings("/"), windows_style, fast).ok);
    EXPECT_TRUE(QFile::exists(root.path() + "/server/20261214_120000.jpg"));
    EXPECT_TRUE(ftp_check(settings(), fast).ok) << ftp_check(settings(), fast).error;
}

TEST_F(FtpClient, FailuresAreReportedWithTheirDescription) {
    ASSERT_TRUE(start_server());
    struct Case {
        // Printed when a check fails, to tell which row of the table it was.
        const char* what;
        FtpSettings settings;
        const char* in_error;  // part of the description
    };
    FtpSettings wrong_password = settings();
    wrong_password.password = "nie to";
    FtpSettings letters = settings();
    // Starts with a valid number on purpose: a conversion that stops at the first non-digit would
    // read 21 and go on.
    letters.port = "21a";
    FtpSettings missing = settings("nie-ma");
    // CR LF ends a command on an FTP control connection, so this folder, sent as it is, would put
    // a DELE command on a line of its own.
    FtpSettings injected = settings("x\r\nDELE 20261214_120000.jpg");
    const Case cases[] = {
        {"refused login", wrong_password, "530"},
        {"port not a number", letters, "21a"},
        {"missing folder", missing, "directory"},
        {"control characters in the folder", injected, ""},
    };
    for (const Case& c : cases) {
        const FtpResult store = ftp_store(c.settings, local_file, fast);
        EXPECT_FALSE(store.ok) << c.what;
        // Looks for a fragment, not the whole text, so the wording around it may change. The 530
        // is the FTP reply code for a login that was not accepted.
        EXPECT_NE(store.error.find(c.in_error), std::string::npos) << c.what << ": " << store.error;
        const FtpResult check = ftp_check(c.settings, fast);
        EXPECT_FALSE(check.ok) << c.what;
    }
    // The server and settings are good here, so the only cause of failure is the local file, and
    // the description has to name it.
    const FtpResult no_file = ftp_store(settings(), local_file + ".nie-ma", fast);
    EXPECT_FALSE(no_file.ok);
    EXPECT_NE(no_file.error.find(".nie-ma"), std::string::npos) << no_file.error;
}

TEST_F(FtpClient, EmptyPortMeansTwentyOneForUploadsAndFailsTheCheck) {
    // Uses a different address from the fixture's server and starts none, so the upload cannot
    // succeed. Its error naming port 21 shows which port an empty field became, while the check
    // has to complain about the port itself.
    FtpSettings s{"127.0.9.21", "", "kamera", "x", ""};
    const FtpResult store = ftp_store(s, local_file, fast);
    EXPECT_FALSE(store.ok);
    EXPECT_NE(store.error.find("port 21"), std::string::npos) << store.error;
    const FtpResult check = ftp_check(s, fast);
    EXPECT_FALSE(check.ok);
    EXPECT_NE(check.error.find("portu"), std::string::npos) << check.error;
}

TEST_F(FtpClient, ACheckNeedsNoRightToWrite) {
    // The same settings are used for both calls, so the upload failing shows that the server
    // really refuses writes and that the check passed without needing them.
    ASSERT_TRUE(start_server(true));
    EXPECT_TRUE(ftp_check(settings(), fast).ok);
    EXPECT_FALSE(ftp_store(settings(), local_file, fast).ok);
}

TEST_F(FtpClient, AServerThatStallsMidTransferEndsTheUploadWithinTheReplyTimeout) {
    ASSERT_TRUE(start_server(false, 1000));
    // Larger than the loopback buffers, so the sender itself stalls.
    std::ofstream(local_file, std::ios::binary) << std::string(16 << 20, 'x');
    const auto before = std::chrono::steady_clock::now();
    const FtpResult result = ftp_store(settings(), local_file, fast);
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.empty());
    // Well above the two-second limits, to leave room for a slow machine, yet far below an upload
    // that hangs.
    EXPECT_LT(took, 8s);
    std::printf("stalled upload ended after %lld ms: %s\n",
                (long long)std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), result.error.c_str());

    // Cancelling (the window closing) ends it within a fraction of a second.
    std::atomic<bool> cancel{false};
    // The second limit is raised to a minute and the first stays at two seconds, so neither can
    // end the upload within the 1.5 s allowed below. That leaves the flag, set after 300 ms.
    FtpOptions slow{std::chrono::milliseconds(2000), std::chrono::milliseconds(60000), &cancel};
    std::thread canceller([&] {
        std::this_thread::sleep_for(300ms);
        cancel = true;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ftp_store(settings(), local_file, slow).ok);
    // Joined before the time is read and before cancel goes out of scope, as the thread writes to
    // it by reference.
    canceller.join();
    const auto cancelled_after = std::chrono::steady_clock::now() - start;
    std::printf("cancelled upload ended after %lld ms\n",
                (long long)std::chrono::duration_cast<std::chrono::milliseconds>(cancelled_after).count());
    EXPECT_LT(cancelled_after, 1500ms);
}

// A photo's name once came from the time to the second and the file was replaced: at
// intervals under a second only the last photo of each second stayed.
TEST(NewPhoto, NeverReplacesAFileAndTakesTheNextFreeNumber) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const kavrel::Frame frame = kavrel::Frame::from_bgr(cv::Mat(1080, 1920, CV_8UC3, cv::Scalar(40, 80, 120)));
    const auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(in), {}};
    };
    const std::string stem = "20261025_023000";
    // Someone else's file, and one of ours from the first pass through the repeated hour.
    std::ofstream(folder + "/" + stem + ".jpg") << "not ours";
    std::ofstream(folder + "/" + stem + "_02.jpg") << "also not ours";
    // The bare name and _02 exist already, so the three calls take _01, then _03 (passing over
    // _02), then _04.
    const std::vector<std::string> expected = {stem + "_01.jpg", stem + "_03.jpg", stem + "_04.jpg"};
    for (const std::string& name : expected) {
        const std::optional<std::string> path = write_new_photo(frame, folder, stem);
        // ASSERT, not EXPECT: the next line dereferences the path, which is empty when no photo
        // was written.
        ASSERT_EQ(path, folder + "/" + name);
        // imread gives an empty image with 0 columns when it cannot decode a file, so this also
        // shows that a complete JPEG was written.
        EXPECT_EQ(cv::imread(*path).cols, 1920);
    }
    EXPECT_EQ(read(folder + "/" + stem + ".jpg"), "not ours");
    EXPECT_EQ(read(folder + "/" + stem + "_02.jpg"), "also not ours");
    // Names used elsewhere (sent to the server, gone here) are passed over too.
    const std::optional<std::string> past_taken =
        write_new_photo(frame, folder, "20261025_023001", [](const std::string& name) {
            // The callback gets the name without its folder. Neither name exists on disk, so only
            // its answer can push the photo on to _02.
            return name == "20261025_023001.jpg" || name == "20261025_023001_01.jpg";
        });
    EXPECT_EQ(past_taken, folder + "/20261025_023001_02.jpg");
    // Every name of the second taken: no photo, nothing replaced.
    for (int n = 0; n <= kMaxPhotoNumber; ++n)
        std::ofstream(folder + "/" + numbered_photo_name("20261025_023002", n)) << "x";
    // Numbers 0 to 99 make 100 names, all created just above, so the search runs out and gives no
    // path instead of reusing the last one.
    EXPECT_EQ(write_new_photo(frame, folder, "20261025_023002"), std::nullopt);
    EXPECT_EQ(read(folder + "/20261025_023002_99.jpg"), "x");
    // A folder that does not exist.
    EXPECT_EQ(write_new_photo(frame, folder + "/nie-ma", stem), std::nullopt);
    // Nothing half-written was left behind.
    EXPECT_EQ(QDir(dir.path()).entryList({"*.jpg"}, QDir::Files).size(), 100 + 2 + 3 + 1);
}

TEST_F(FtpClient, KeepingExistingFilesTheNextFreeNameIsStored) {
    ASSERT_TRUE(start_server());
    const std::string remote = root.path().toStdString() + "/server/zdjęcia kamery;type=a/";
    std::ofstream(remote + "20261214_120000.jpg") << "from the first pass through the hour";
    std::ofstream(remote + "20261214_120000_01.jpg") << "also there";
    const FtpResult kept = ftp_store(settings(), local_file, fast, /*keep_existing=*/true);
    ASSERT_TRUE(kept.ok) << kept.error;
    // The bare name and _01 are taken on the server, which leaves _02. The caller learns the name
    // actually used from stored_name, since it can differ from the local one.
    EXPECT_EQ(kept.stored_name, "20261214_120000_02.jpg");
    std::ifstream first(remote + "20261214_120000.jpg");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(first), {}), "from the first pass through the hour");
    std::ifstream stored_file(remote + "20261214_120000_02.jpg", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored_file), {}), payload);
    // A free name is stored as it is.
    const FtpResult again = ftp_store(settings("."), local_file, fast, true);
    ASSERT_TRUE(again.ok) << again.error;
    // The taken names lie in the camera's subfolder, not in ".", so no number is added even with
    // keep_existing set.
    EXPECT_EQ(again.stored_name, "20261214_120000.jpg");
}

// Two photos of one name (the hour that repeats when summer time ends): both stay on the
// server, whether the account may ask for a name ("elw") or may only upload ("ew": SIZE is
// refused with "550 Not enough privileges.", the reply a missing file gets elsewhere).
TEST_F(FtpClient, TwoPhotosOfOneNameAreBothKeptWhateverTheAccountMayAsk) {
    struct Case {
        const char* perm;
        bool names_checked;  // the server tells whether a name is taken
    };
    for (const Case c : {Case{"elw", true}, Case{"ew", false}}) {
        ASSERT_TRUE(start_server(false, -1, c.perm)) << c.perm;
        const QString folder = root.path() + "/server/" + c.perm;
        ASSERT_TRUE(QDir().mkpath(folder));
        std::vector<std::string> names;
        for (const char* content : {"the first 02:30", "the second 02:30"}) {
            std::ofstream(local_file, std::ios::binary | std::ios::trunc) << content;
            const FtpResult result = ftp_store(settings(c.perm), local_file, fast, /*keep_existing=*/true);
            ASSERT_TRUE(result.ok) << c.perm << ": " << result.error;
            names.push_back(result.stored_name);
        }
        const QStringList held = QDir(folder).entryList(QDir::Files, QDir::Name);
        ASSERT_EQ(held.size(), 2) << c.perm << ": " << held.join(",").toStdString();
        std::set<std::string> contents;
        for (const QString& name : held) {
            QFile file(folder + "/" + name);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            contents.insert(file.readAll().toStdString());
            EXPECT_TRUE(name.startsWith("20261214_120000") && name.endsWith(".jpg")) << name.toStdString();
        }
        EXPECT_EQ(contents, (std::set<std::string>{"the first 02:30", "the second 02:30"})) << c.perm;
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
                  (std::set<std::string>{held[0].toStdString(), held[1].toStdString()}))
            << c.perm;
        if (c.names_checked) {
            EXPECT_EQ(names, (std::vector<std::string>{"20261214_120000.jpg", "20261214_120000_01.jpg"}));
        } else {
            // Each under a name of its own, in the order sent.
            EXPECT_NE(names[0], "20261214_120000.jpg");
            EXPECT_LT(names[0], names[1]);
        }
    }
}

// Asking for a name the server holds: curl's own report of it ("Content-Length: ...",
// "Accept-ranges: bytes") once went to standard output.
TEST_F(FtpClient, ANameCheckPrintsNothing) {
    ASSERT_TRUE(start_server());
    std::ofstream(root.path().toStdString() + "/server/zdjęcia kamery;type=a/20261214_120000.jpg") << "hello world";
    kavrel::testing::StdoutCapture console;
    const FtpResult kept = ftp_store(settings(), local_file, fast, /*keep_existing=*/true);
    ASSERT_TRUE(kept.ok) << kept.error;
    EXPECT_EQ(kept.stored_name, "20261214_120000_01.jpg");
    EXPECT_EQ(console.text(), "");
}

TEST(CaptureLoop, ABadIntervalEndsTheLoopBeforeAnyPass) {
    LoopControl control;
    std::mutex pass_mutex;
    int passes = 0;
    testing::internal::CaptureStdout();
    // The comma expression counts the call and still returns true. The counter sits in the first
    // callback, so zero means that not even the first step of a pass was run.
    run_capture_loop("1,5", control, pass_mutex, {[&] { return ++passes, true; }, [] { return true; }});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Błąd: Niepoprawna wartość interwału.\n");
    EXPECT_EQ(passes, 0);
}

TEST(CaptureLoop, StopCutsThePauseAndNoPassFollows) {
    LoopControl control;
    std::mutex pass_mutex;
    std::atomic<int> captures{0};
    const auto before = std::chrono::steady_clock::now();
    std::thread loop([&] {
        run_capture_loop("30", control, pass_mutex, {[] { return true; }, [&] { return ++captures, true; }});
        // Runs on the loop's thread once run_capture_loop has returned, so finished() after the
        // join tells that the loop came to its end.
        control.mark_finished();
    });
    while (captures == 0) std::this_thread::sleep_for(1ms);
    control.stop();
    loop.join();
    // Far less than the 30 s interval, so the pause was cut short and not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    EXPECT_EQ(captures, 1);
    EXPECT_TRUE(control.finished());
}

// Intervals past what the steady clock counts in nanoseconds (about 292 years) once wrapped
// the pause's deadline into the past, so the loop ran without pausing.
TEST(CaptureLoop, AnIntervalBeyondTheClockWaitsUntilStop) {
    // Each value is too large in its own way: 9999999999 s is about 317 years, the next exceeds a
    // 64-bit count of seconds, and 400 nines exceed the range of a double.
    for (const std::string& interval : {std::string("9999999999"), std::string("99999999999999999999.5"),
                                       std::string(400, '9')}) {
        SCOPED_TRACE(interval.substr(0, 24));
        LoopControl control;
        std::mutex pass_mutex;
        std::atomic<int> captures{0};
        std::thread loop([&] {
            run_capture_loop(interval, control, pass_mutex, {[] { return true; }, [&] { return ++captures, true; }});
            control.mark_finished();
        });
        while (captures == 0) std::this_thread::sleep_for(1ms);
        // Time for many passes, had the pause ended at once.
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(captures, 1);
        EXPECT_FALSE(control.finished());
        const auto stop_at = std::chrono::steady_clock::now();
        control.stop();
        loop.join();
        EXPECT_LT(std::chrono::steady_clock::now() - stop_at, 2s);
        EXPECT_EQ(captures, 1);
    }
}

TEST(CaptureLoop, AFailureInsideAPassEndsTheLoopWithAReport) {
    LoopControl control;
    std::mutex pass_mutex;
    int captures = 0;
    testing::internal::CaptureStdout();
    // Runs on the test's own thread and nothing calls stop(), so the test returns only if the
    // exception itself ends the loop. Two passes succeed and the third throws.
    run_capture_loop("0", control, pass_mutex,
                     {[] { return true; }, [&] {
                          if (++captures == 3) throw std::runtime_error("usuwanie nie powiodło się");
                          return true;
                      }});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(captures, 3);
    EXPECT_NE(out.find("usuwanie nie powiodło się"), std::string::npos) << out;
}

TEST(CaptureLoop, IntervalZeroPassesWithoutPauseAfterASaveAndBacksOffBriefly) {
    LoopControl control;
    std::mutex pass_mutex;
    std::atomic<int> passes{0};
    std::atomic<bool> frames{true};
    std::thread loop([&] {
        run_capture_loop("0", control, pass_mutex, {[] { return true; }, [&] { return ++passes, frames.load(); }});
    });
    std::this_thread::sleep_for(200ms);
    // Must exceed 300 in 200 ms, while a pause of 2 ms after each pass would hold the count to
    // about 100.
    const int with_frames = passes;
    frames = false;
    // Read after the switch to no frames, so passes from the fast phase are not counted as idle
    // ones.
    const int before_idle = passes;
    std::this_thread::sleep_for(200ms);
    const int idle = passes - before_idle;
    control.stop();
    loop.join();
    // With a frame every pass there is no pause at all; without, at most one pass per 2 ms.
    EXPECT_GT(with_frames, 300);
    // The lower bound shows that the loop keeps trying without frames; the upper one is 200 ms / 2
    // ms = 100 passes, plus one already under way when counting began.
    EXPECT_GE(idle, 10);
    EXPECT_LE(idle, 101);
}

}  // namespace
