/*
 * Writes each SOAP message to its own file in a fresh temporary folder, passes all the paths to
 * one run of the validator script and returns its exit code and printed text.
 */
#include "validator.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kavrel::onvif::testing {

Validation validate_soap(const std::vector<std::pair<std::string, std::string>>& messages) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "onvif-validate-XXXXXX").string();
    Validation result;
    if (!mkdtemp(pattern.data())) {
        result.output = "cannot make a temporary folder";
        return result;
    }
    const fs::path dir = pattern;
    std::string command = "'" + std::string(ONVIF_SCHEMA_DIR) + "/validate_soap.sh'";
    for (const auto& [name, text] : messages) {
        const fs::path file = dir / name;
        std::ofstream(file, std::ios::binary) << text;
        command += " '" + file.string() + "'";
    }
    // Merges stderr into the pipe, so the script's diagnostics reach the output as well.
    command += " 2>&1";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) result.output.append(buffer, n);
        const int status = pclose(pipe);
        // -1 means the shell did not exit normally, for example because a signal ended it.
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    fs::remove_all(dir);
    return result;
}

}  // namespace kavrel::onvif::testing
