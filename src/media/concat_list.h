// The photos of a movie and the list file that hands them to ffmpeg's concat demuxer.
// Names and paths are the file system's own bytes.
#pragma once

#include <string>
#include <vector>

namespace kavrel::media {

// The movie's photos among a folder's entry names: those ending in ".jpg" exactly (".JPG"
// does not count), in plain byte order, which for timestamped names is the order in time.
std::vector<std::string> movie_photo_names(std::vector<std::string> entry_names);

// The folder and a name joined by this platform's rules: one "/" between them unless the
// folder already ends with one.
std::string join_path(const std::string& folder, const std::string& name);

// Whether a path can stand in the list: a CR or LF would end its line there, and the rest of
// the name would be read as directives of the list.
bool fits_concat_list(const std::string& path);

// A file name as the console may show it: control bytes, backslash, quote and bytes that are
// not UTF-8 written as \n, \r, \t, \\, \", \xNN, so a name cannot move the cursor or
// speak to the terminal. Within double quotes.
std::string printable_name(const std::string& name);

// One line "file '<path>'" per path (each must fit the list). A single quote cannot stand inside a quoted token of the
// concat format, so it is written as '\'' (close the quotes, an escaped quote, open again).
// ffmpeg takes a .jpg path holding a number pattern ("cam%d/...") for a numbered image
// sequence and looks for other files; so a path with a % is followed by the line
// "option pattern_type none", which has the image reader open that one file.
std::string concat_list_text(const std::vector<std::string>& paths);

}  // namespace kavrel::media
