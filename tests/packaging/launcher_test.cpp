// The launcher of an installation: it must start the program in the operator's own working folder, with
// links to the installed data files and a writable "app.log", under any prefix.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates the parent folders first, because the stream would not open, and would report nothing,
// if they were absent.
void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// The result of one launcher run. A status of -1 means the shell did not exit normally, which
// differs from the launcher's own exit code of 1.
struct Outcome {
    int status = -1;
    std::string err;
};

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name give each test a tree of its own, so tests running in
        // parallel do not disturb each other. The removal below clears what an interrupted run
        // with the same id may have left.
        root_ = fs::temp_directory_path() / ("kavrel-launcher-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        prefix_ = root_ / "prefix";
        // The KAVREL_*_DIR values must be relative: joining an absolute path with / discards
        // prefix_, and the files would land outside the temporary tree.
        launcher_ = prefix_ / KAVREL_LAUNCHER_DIR / "kavrel-ptz";
        fs::create_directories(launcher_.parent_path());
        // The copy keeps the permission bits, so the source launcher must already be executable
        // for run() to start it.
        fs::copy_file(KAVREL_LAUNCHER_FILE, launcher_);
        data_ = prefix_ / KAVREL_DATA_DIR;
        // Each data file holds its own name as text, so the program's concatenated output shows
        // which files it could read, and in which order.
        for (const char* name : {"48.ico", "kavrel.png", "Instrukcja.pdf"}) write_file(data_ / name, name);
        // The program reports where it runs, what it was given and what it sees, and appends to app.log
        // as the real one does.
        report_ = root_ / "report";
        write_file(prefix_ / KAVREL_PROGRAM_DIR / "kavrel-ptz",
                   "#!/bin/sh\n"
                   "{ pwd; echo \"args:$*\"; cat 48.ico kavrel.png Instrukcja.pdf; echo; } > \"$REPORT\"\n"
                   "echo 'DEBUG:onvif.soap:started' >> app.log\n");
        fs::permissions(prefix_ / KAVREL_PROGRAM_DIR / "kavrel-ptz", fs::perms::owner_all);
        home_ = root_ / "home";
        fs::create_directories(home_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // Runs `command` (the launcher by default) with only the given environment.
    Outcome run(const std::string& environment, const std::string& arguments = "",
            const fs::path& command = {}) const {
        const fs::path err = root_ / "stderr";
        // Starting in / shows that the working folder in the report was chosen by the launcher.
        // env -i drops the caller's HOME and XDG_DATA_HOME. The environment text is left unquoted
        // so that it can carry several assignments, and callers quote the paths in it themselves.
        const std::string line = "cd / && env -i PATH=/usr/bin:/bin REPORT='" + report_.string() + "' " + environment +
                                 " '" + (command.empty() ? launcher_ : command).string() + "' " + arguments +
                                 " 2>'" + err.string() + "'";
        Outcome result;
        const int status = std::system(line.c_str());
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.err = read_file(err);
        return result;
    }
    std::string home_env() const { return "HOME='" + home_.string() + "'"; }
    fs::path default_folder() const { return home_ / ".local/share/kavrel-ptz"; }

    fs::path root_, prefix_, launcher_, data_, report_, home_;
};

TEST_F(LauncherTest, FirstStartMakesTheOperatorsFolderWithLinksAndRunsTheProgramThere) {
    const Outcome result = run(home_env(), "-platform offscreen");
    ASSERT_EQ(result.status, 0) << result.err;

    const fs::path folder = default_folder();
    // The three texts follow one another without separators because cat adds none; the last
    // newline comes from the bare echo.
    EXPECT_EQ(read_file(report_), folder.string() + "\nargs:-platform offscreen\n48.icokavrel.pngInstrukcja.pdf\n");
    for (const char* name : {"48.ico", "kavrel.png", "Instrukcja.pdf"}) {
        EXPECT_TRUE(fs::is_symlink(folder / name)) << name;
        EXPECT_EQ(fs::read_symlink(folder / name), data_ / name);
    }
    EXPECT_EQ(read_file(folder / "app.log"), "DEBUG:onvif.soap:started\n");
    struct stat info{};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "the log names the operator's cameras";
}

TEST_F(LauncherTest, LaterStartRenewsLinksAfterAnUpgradeAndKeepsTheLog) {
    // This first start makes the folder, links and log line that the steps below then alter.
    ASSERT_EQ(run(home_env()).status, 0);
    const fs::path folder = default_folder();
    // An upgrade brings a new data file; an old copy and a link into a removed installation are stale.
    write_file(data_ / "extra.xml", "new");
    fs::remove(folder / "kavrel.png");
    write_file(folder / "kavrel.png", "old copy");
    fs::remove(folder / "48.ico");
    // The target was never created, so this link dangles: a check that follows links reports it as
    // absent although the name is taken.
    fs::create_symlink(root_ / "gone/48.ico", folder / "48.ico");

    const Outcome result = run(home_env());
    ASSERT_EQ(result.status, 0) << result.err;
    // read_symlink throws for a regular file, so a surviving "old copy" would fail here too.
    // extra.xml has to be checked by its link, as the program does not print it.
    for (const char* name : {"48.ico", "kavrel.png", "Instrukcja.pdf", "extra.xml"})
        EXPECT_EQ(fs::read_symlink(folder / name), data_ / name) << name;
    // One line from each start: the second run appended to the log of the first.
    EXPECT_EQ(read_file(folder / "app.log"), "DEBUG:onvif.soap:started\nDEBUG:onvif.soap:started\n");
    EXPECT_EQ(read_file(report_), folder.string() + "\nargs:\n48.icokavrel.pngInstrukcja.pdf\n");
}

TEST_F(LauncherTest, WorkingFolderFollowsXdgDataHomeWhenItIsAbsolute) {
    const fs::path xdg = root_ / "xdg";
    ASSERT_EQ(run(home_env() + " XDG_DATA_HOME='" + xdg.string() + "'").status, 0);
    EXPECT_TRUE(fs::exists(xdg / "kavrel-ptz/app.log"));
    EXPECT_FALSE(fs::exists(default_folder()));

    // A relative one is invalid and ignored.
    fs::remove(report_);
    ASSERT_EQ(run(home_env() + " XDG_DATA_HOME=relative").status, 0);
    EXPECT_TRUE(fs::exists(default_folder() / "app.log"));
    // run() starts in /, so a relative value used as given would have made its folder here.
    EXPECT_FALSE(fs::exists("/relative/kavrel-ptz"));
}

TEST_F(LauncherTest, StartedThroughALinkFindsTheInstallation) {
    // The link lies outside the prefix, so the installation can be found only by resolving the
    // link to the real launcher, not from the folder it was called in.
    const fs::path link = root_ / "elsewhere/kavrel-ptz";
    fs::create_directories(link.parent_path());
    fs::create_symlink(launcher_, link);
    const Outcome result = run(home_env(), "", link);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(fs::exists(default_folder() / "app.log"));
}

TEST_F(LauncherTest, FailuresAreReportedAndNothingStarts) {
    struct Case {
        const char* what;
        std::string environment;
        std::function<void()> damage;
        const char* message;
    };
    // Each case adds its fault to those before it, in the order the launcher meets them.
    const std::vector<Case> cases{
        {"no home", "", [] {}, "no home folder"},
        {"folder cannot be made", "HOME=/proc/kavrel", [] {}, "cannot create"},
        {"no program", home_env(), [&] { fs::remove(prefix_ / KAVREL_PROGRAM_DIR / "kavrel-ptz"); }, "cannot start"},
        {"no data folder", home_env(), [&] { fs::remove_all(data_); }, "data folder"},
    };
    // The first case has no HOME at all, and the second names a place under /proc, where folders
    // cannot be made. In the last case the program is still missing from the case before, yet the
    // data folder's message must appear. A report file would prove that the program had run.
    for (const Case& c : cases) {
        c.damage();
        const Outcome result = run(c.environment);
        EXPECT_EQ(result.status, 1) << c.what;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.what << ": " << result.err;
        EXPECT_FALSE(fs::exists(report_)) << c.what;
    }
}

}  // namespace
