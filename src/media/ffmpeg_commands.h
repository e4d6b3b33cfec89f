// The ffmpeg command lines of the movie, the recording and the conversion of the last
// recorded segment: argument lists, the program ("ffmpeg") first.
//
// The camera's address holds its password, and every local user can read a process's
// arguments (/proc/PID/cmdline, ps). So the recording's address is not an argument: ffmpeg
// reads it from its standard input, as a one-entry concat script that we write into the
// pipe (nothing on disk, nothing left behind by a crash).
#pragma once

#include <string>
#include <vector>

namespace kavrel::media {

using Command = std::vector<std::string>;

// The program, found on the search path.
inline constexpr const char* kFfmpeg = "ffmpeg";

// Photos listed in `list_path` read at `fps`, encoded to H.264 at the same rate into `movie_path`.
Command movie_command(const std::string& list_path, int fps, const std::string& movie_path);

// Where the recording's input comes from: its standard input.
inline constexpr const char* kRecordingInput = "pipe:0";

// Where the recording's segments go: live_recording_%03d.mkv in `folder`. The segment muxer
// reads the whole path as a number template, so each % of the folder is doubled to stand for
// itself ("/data/100%" would be refused, "/rec/a%%b" would be written as "/rec/a%b").
std::string segment_pattern_path(const std::string& folder);

// The camera's stream, named by recording_input_script(), copied into segments of
// `segment_time` seconds (passed as typed) named by `segment_pattern`; sound encoded to AAC.
Command recording_command(const std::string& segment_time, const std::string& segment_pattern);

// What the recording's ffmpeg reads from its standard input: a concat script with the one
// entry `rtsp_url`, opened over RTSP carried in TCP. The streams pass through as they come.
std::string recording_input_script(const std::string& rtsp_url);

// Every stream of `segment` copied into the container of `output`, which is overwritten.
Command conversion_command(const std::string& segment, const std::string& output);

// The command as one line for the console, arguments with blanks or quotes in single quotes.
// Callers mask secrets first.
std::string command_line_text(const Command& command);

}  // namespace kavrel::media
