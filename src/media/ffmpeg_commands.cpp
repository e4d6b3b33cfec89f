#include "media/ffmpeg_commands.h"

#include "media/concat_list.h"
#include "media/segments.h"

namespace kavrel::media {

Command movie_command(const std::string& list_path, int fps, const std::string& movie_path) {
    const std::string rate = std::to_string(fps);
    return {kFfmpeg,  "-y",       "-r",     rate,        "-f",        "concat", "-safe",
            "0",      "-i",       list_path, "-c:v",     "libx264",   "-crf",   "18",
            "-preset", "ultrafast", "-r",    rate,        movie_path};
}

std::string segment_pattern_path(const std::string& folder) {
    std::string escaped;
    for (char c : folder) {
        escaped += c;
        if (c == '%') escaped += '%';
    }
    return join_path(escaped, kSegmentPattern);
}

Command recording_command(const std::string& segment_time, const std::string& segment_pattern) {
    // The script names a URL, not a file beside it ("-safe 0"), and what it opens keeps to the
    // protocols that RTSP over TCP needs (the pipe's own list would allow none of them).
    return {kFfmpeg,  "-protocol_whitelist", "pipe,rtsp,tcp", "-f",     "concat",       "-safe",
            "0",      "-i",                  kRecordingInput, "-vcodec", "copy",         "-acodec",
            "aac",    "-b:a",                "128k",          "-f",      "segment",      "-segment_time",
            segment_time, "-reset_timestamps", "1",           segment_pattern};
}

std::string recording_input_script(const std::string& rtsp_url) {
    // Inside single quotes nothing is special but the quote itself, closed, escaped and reopened.
    std::string quoted = "'";
    for (char c : rtsp_url) {
        if (c == '\'')
            quoted += "'\\''";
        else if (c == '\n' || c == '\r')
            quoted += ' ';  // cannot be in an address; would end the line
        else
            quoted += c;
    }
    quoted += '\'';
    return "ffconcat version 1.0\nfile " + quoted + "\noption rtsp_transport tcp\n";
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
