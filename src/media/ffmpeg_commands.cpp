#include "media/ffmpeg_commands.h"

namespace kavrel::media {

Command movie_command(const std::string& list_path, int fps, const std::string& movie_path) {
    const std::string rate = std::to_string(fps);
    return {kFfmpeg,  "-y",       "-r",     rate,        "-f",        "concat", "-safe",
            "0",      "-i",       list_path, "-c:v",     "libx264",   "-crf",   "18",
            "-preset", "ultrafast", "-r",    rate,        movie_path};
}

Command recording_command(const std::string& rtsp_url, const std::string& segment_time,
                          const std::string& segment_pattern) {
    return {kFfmpeg, "-rtsp_transport", "tcp",  "-i",           rtsp_url,        "-vcodec",
            "copy",  "-acodec",         "aac",  "-b:a",         "128k",          "-f",
            "segment", "-segment_time",  segment_time, "-reset_timestamps", "1", segment_pattern};
}

Command conversion_command(const std::string& segment, const std::string& output) {
    return {kFfmpeg, "-i", segment, "-c", "copy", "-y", output};
}

std::string command_line_text(const Command& command) {
    std::string out;
    for (const std::string& arg : command) {
        if (!out.empty()) out += ' ';
        const bool plain = !arg.empty() && arg.find_first_of(" \t'\"\\") == std::string::npos;
        if (plain) {
            out += arg;
            continue;
        }
        out += '\'';
        for (char c : arg) {
            if (c == '\'')
                out += "'\\''";
            else
                out += c;
        }
        out += '\'';
    }
    return out;
}

}  // namespace kavrel::media
