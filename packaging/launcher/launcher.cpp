// The installed program's launcher (on Linux /usr/bin/kavrel-ptz, on Windows "Kavrel-PTZ.exe").
//
// The program reads its data files by plain names from its working directory and appends "app.log" there.
// An installation's data folder is read-only for operators, so every operator gets a working folder of
// their own ($XDG_DATA_HOME/kavrel-ptz, by default ~/.local/share/kavrel-ptz; on Windows
// %LOCALAPPDATA%\Kavrel-PTZ), made on first start, that holds links to the installed data files (copies
// on Windows, where links need a privilege). The links are renewed at every start, so an upgrade's files
// are seen at once and nothing stale is left behind; the operator's "app.log" stays.
//
// The program, the data folder and (on Windows) GStreamer's plugins are found relative to the launcher,
// so an installation under any prefix works.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Reports a failure where the operator can see it: on Windows the launcher has no console.
int fail(const std::string& message) {
#ifdef _WIN32
    const std::wstring wide = fs::path(std::u8string(message.begin(), message.end())).wstring();
    MessageBoxW(nullptr, wide.c_str(), L"Kavrel-PTZ", MB_OK | MB_ICONERROR);
#else
    std::fprintf(stderr, "kavrel-ptz: %s\n", message.c_str());
#endif
    return 1;
}

fs::path own_path() {
#ifdef _WIN32
    std::wstring buffer(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(length);
    return fs::path(buffer);
#else
    return fs::read_symlink("/proc/self/exe");
#endif
}

// The operator's working folder; empty when the environment names none.
fs::path work_folder() {
#ifdef _WIN32
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (!local || !*local) return {};
    return fs::path(local) / L"Kavrel-PTZ";
#else
    // A relative XDG_DATA_HOME is invalid and is ignored, as the base-directory rules say.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / "kavrel-ptz";
    const char* home = std::getenv("HOME");
    if (!home || !*home) return {};
    return fs::path(home) / ".local" / "share" / "kavrel-ptz";
#endif
}

// Makes `name` in the working folder show the installed `source`.
void mirror(const fs::path& source, const fs::path& name, std::error_code& error) {
#ifdef _WIN32
    // A copy, renewed when the installed file differs; a copy the operator holds open (a manual in
    // the viewer) keeps its old contents until the next start.
    const auto options = fs::copy_options::overwrite_existing | fs::copy_options::recursive;
    std::error_code ignored;
    const bool same = fs::is_regular_file(name, ignored) && fs::file_size(name, ignored) == fs::file_size(source, ignored) &&
                      fs::last_write_time(name, ignored) == fs::last_write_time(source, ignored);
    if (!same) fs::copy(source, name, options, error);
#else
    std::error_code ignored;
    if (fs::is_symlink(name, ignored) && fs::read_symlink(name, ignored) == source) return;
    if (fs::exists(fs::symlink_status(name, ignored))) fs::remove_all(name, ignored);
    fs::create_symlink(source, name, error);
#endif
}

std::string text(const fs::path& path) {
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

}  // namespace

int main(int argc, char* argv[]) {
    const fs::path here = own_path().parent_path();
    const fs::path program = (here / KAVREL_LAUNCHER_PROGRAM).lexically_normal();
    const fs::path data = (here / KAVREL_LAUNCHER_DATA).lexically_normal();

    std::error_code error;
    if (!fs::is_directory(data, error)) return fail("the data folder " + text(data) + " is missing");
    const fs::path work = work_folder();
    if (work.empty()) return fail("no home folder: set HOME or XDG_DATA_HOME");
    if (!fs::is_directory(work, error)) {
        fs::create_directories(work, error);
        if (error) return fail("cannot create " + text(work) + ": " + error.message());
        // Its log names the cameras this operator watches.
        fs::permissions(work, fs::perms::owner_all, error);
    }

    for (const fs::directory_entry& entry : fs::directory_iterator(data, error)) {
        std::error_code mirror_error;
        mirror(entry.path(), work / entry.path().filename(), mirror_error);
        if (mirror_error)
            std::fprintf(stderr, "kavrel-ptz: cannot place %s in %s: %s\n", text(entry.path().filename()).c_str(),
                         text(work).c_str(), mirror_error.message().c_str());
    }
    if (error) return fail("cannot read " + text(data) + ": " + error.message());

#ifdef _WIN32
    (void)argc;
    (void)argv;
    // The program's folder holds ffmpeg.exe, which the program finds on the search path, and GStreamer
    // looks for its plugins where the installation put them (a setting of the operator's wins).
    const std::wstring path_now = _wgetenv(L"PATH") ? _wgetenv(L"PATH") : L"";
    SetEnvironmentVariableW(L"PATH", (program.parent_path().wstring() + L";" + path_now).c_str());
    if (!_wgetenv(L"GST_PLUGIN_PATH_1_0") && !_wgetenv(L"GST_PLUGIN_PATH")) {
        const fs::path plugins = (here / KAVREL_LAUNCHER_GST_PLUGINS).lexically_normal();
        SetEnvironmentVariableW(L"GST_PLUGIN_SYSTEM_PATH_1_0", plugins.wstring().c_str());
    }
    // Started and left alone: an installer that the program starts must be able to replace this file.
    std::wstring command_line = L"\"" + program.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.wstring().c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        work.wstring().c_str(), &startup, &process))
        return fail("cannot start " + text(program) + " (error " + std::to_string(GetLastError()) + ")");
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
#else
    if (chdir(work.c_str()) != 0) return fail("cannot enter " + text(work) + ": " + std::strerror(errno));
    // The operator's arguments (Qt's, such as -platform) pass on; the program itself takes none.
    argv[0] = const_cast<char*>(program.c_str());
    (void)argc;
    execv(program.c_str(), argv);
    return fail("cannot start " + text(program) + ": " + std::strerror(errno));
#endif
}
