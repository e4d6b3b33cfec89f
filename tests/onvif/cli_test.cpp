// The two executables together: camsim-onvif started as its own process with
// command-line settings, driven by onvif-cli and through its control paths.
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. Passing it to posix_spawn gives the child this
// process's environment.
extern char** environ;

namespace kavrel::onvif {
namespace {

// camsim-onvif as a child process; stopped with SIGTERM at destruction.
class CamsimProcess {
public:
    // args is taken by value because argv needs writable pointers, and these strings must live
    // until posix_spawn has returned. A failed pipe or spawn is not reported here: first_line()
    // then returns an empty line, on which the test stops.
    explicit CamsimProcess(std::vector<std::string> args) {
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string program = CAMSIM_ONVIF_EXE;
        std::vector<char*> argv{program.data()};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, CAMSIM_ONVIF_EXE, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // With the parent's copy of the write end closed, read() sees end of file once the child
        // has exited.
        close(out[1]);
        stdout_ = out[0];
    }
    ~CamsimProcess() {
        // A pid of -1 must not reach kill(), where it means every process this one may signal. The
        // waitpid() call reaps the child, so it does not stay behind as a zombie.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        if (stdout_ >= 0) close(stdout_);
    }

    // The first line it prints, waiting at most timeout_ms.
    std::string first_line(int timeout_ms) {
        // Reading one byte at a time takes nothing beyond the newline. On a time-out, end of file
        // or error the text so far is returned, so the caller has to check it.
        std::string line;
        pollfd p{stdout_, POLLIN, 0};
        char c = 0;
        while (poll(&p, 1, timeout_ms) > 0 && read(stdout_, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }

private:
    pid_t pid_ = -1;
    int stdout_ = -1;
};

struct CliRun {
    // Stays -1 if popen() fails or the shell does not exit normally.
    int exit_code = -1;
    std::string output;  // standard output and error together
};

CliRun run_cli(const std::string& password, const std::string& args) {
    // args is left unquoted so that the shell splits it into words; the password stands in single
    // quotes and must not contain one. Standard input is empty, so the tool cannot hang waiting
    // for typing.
    const std::string command =
        "ONVIF_PASSWORD='" + password + "' '" + std::string(ONVIF_CLI_EXE) + "' " + args + " 2>&1 </dev/null";
    CliRun run;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
        const int status = pclose(pipe);
        run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return run;
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    // libcurl takes any other count as a write error and aborts the transfer.
    return size * count;
}

// A failed transfer comes back as text starting with "curl: ", so it shows up in the failed
// comparison. The HTTP status is not looked at: the body of a refusal is returned like any other.
std::string http(const std::string& method, const std::string& url, const std::string& body = {}) {
    CURL* curl = curl_easy_init();
    std::string reply;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Keeps a proxy named in the environment from taking these loopback requests.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 3000L);
    // libcurl keeps this pointer without copying the text, so body has to outlive the transfer, as
    // it does here.
    if (method == "POST") curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return rc == CURLE_OK ? reply : std::string("curl: ") + curl_easy_strerror(rc);
}

TEST(OnvifExecutables, CliAgainstStandaloneCamsim) {
    CamsimProcess camsim({"--address", "127.0.0.54", "--port", "0", "--password", "s3cret", "--manufacturer",
                          "Kamera Testowa", "--presets", "P1:Brama;-:bez tokenu", "--default-speed", "pantilt"});
    const std::string line = camsim.first_line(5000);
    const std::string prefix = "camsim-onvif listening on http://127.0.0.54:";
    ASSERT_TRUE(line.starts_with(prefix)) << line;
    const std::string port = line.substr(prefix.size(), line.find('/', prefix.size()) - prefix.size());
    const std::string target = "127.0.0.54 " + port + " admin ";
    const std::string control = "http://127.0.0.54:" + port + "/camsim/";

    struct Case {
        std::string command;
        int exit_code;
        std::vector<std::string> shows;
    };
    // The commands share one running camera, so their order counts: remove-preset finds Preset_1
    // only because set-preset made it. Exit code 1 is a failed operation, 2 a command the tool
    // does not know. Zoom is absent because the camera was started with the default speed pantilt.
    const std::vector<Case> cases = {
        {"device-info", 0, {"Manufacturer: Kamera Testowa"}},
        {"time", 0, {"offset: 0 s", "source: UTCDateTime"}},
        {"profiles", 0, {"Profile_1\tProfile Profile_1"}},
        {"configurations", 0, {"PanTilt: x=0.5 y=0.5", "Zoom: (absent)"}},
        {"presets", 0, {"token \"P1\"\tname \"Brama\"", "token (absent)\tname \"bez tokenu\""}},
        {"move 0.5 -0.25 -", 0, {"moving"}},
        {"stop", 0, {"stopped"}},
        {"set-preset", 0, {"preset token: Preset_1"}},
        {"goto P1", 0, {"going to P1"}},
        {"remove-preset Preset_1", 0, {"removed Preset_1"}},
        {"goto nowhere", 1, {"error: No such preset: nowhere"}},
        {"fly", 2, {"usage:"}},
    };
    for (const Case& c : cases) {
        const CliRun run = run_cli("s3cret", target + c.command);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.command << "\n" << run.output;
        for (const std::string& s : c.shows)
            EXPECT_NE(run.output.find(s), std::string::npos) << c.command << " lacks [" << s << "]\n" << run.output;
    }

    const CliRun refused = run_cli("Wrong-Pass-9", target + "profiles");
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.output.find("error: Sender not authorized"), std::string::npos) << refused.output;
    // The password must not leak into the error text.
    EXPECT_EQ(refused.output.find("Wrong-Pass-9"), std::string::npos);

    const std::string requests = http("GET", control + "requests");
    // The log shows what reached the camera: the - of the move command arrives as zoom=none, not
    // as a zero speed.
    for (const char* expected : {"ContinuousMove profile=Profile_1 x=0.5 y=-0.25 zoom=none => ok",
                                 "Stop profile=Profile_1 pantilt=true zoom=true => ok",
                                 "GotoPreset profile=Profile_1 preset=P1 => ok"})
        EXPECT_NE(requests.find(expected), std::string::npos) << expected << "\n" << requests;

    // The new settings reach the running process. Its clock also jumps two hours, so the
    // device-info run below succeeds only if the client signs with the camera's time and not its
    // own.
    EXPECT_EQ(http("POST", control + "config", "manufacturer=Inna\nclock_offset=7200\n"), "ok\n");
    EXPECT_NE(http("POST", control + "config", "colour=red").find("unknown setting"), std::string::npos);
    EXPECT_NE(http("GET", control + "config").find("manufacturer=Inna"), std::string::npos);
    const CliRun after = run_cli("s3cret", target + "device-info");
    EXPECT_NE(after.output.find("Manufacturer: Inna"), std::string::npos) << after.output;
    EXPECT_EQ(http("DELETE", control + "requests"), "");
    // Empty means a cleared log, since a failed transfer would have returned an error text.
    EXPECT_EQ(http("GET", control + "requests"), "");
    EXPECT_NE(http("GET", control + "stats").find("connections="), std::string::npos);
}

}  // namespace
}  // namespace kavrel::onvif
