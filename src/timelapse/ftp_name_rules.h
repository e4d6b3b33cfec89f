// How an upload picks its name on the server: what a refused SIZE says about a name, and
// the name a photo takes where the server cannot say whether one is free.
#pragma once

#include <cstdint>
#include <string>

namespace kavrel::timelapse {

// Whether a "550" answer to SIZE says there is no such file. Servers word it their own way:
// pyftpdlib "550 /x.jpg is not retrievable.", vsftpd "550 Could not get file size.", pure-ftpd
// "550 Can't check for file existence" (stat failed), ProFTPD "550 x.jpg: No such file or
// directory", FileZilla "550 File not found", IIS "550 The system cannot find the file
// specified.". Anything else, above all a refusal of the command ("550 Not enough privileges.",
// "550 Permission denied."), does not.
bool says_no_such_file(const std::string& reply);

// A photo's name made unique for a server that cannot tell whether its plain name is taken:
// "<stem>-<UTC microseconds, 16 digits>-<8 hex digits>.jpg" ("x.jpg" ->
// "x-1765713600123456-0f3a9c2e.jpg"). It keeps the photo's stem and ".jpg"; the time keeps
// name order the order sent, the random part tells two senders apart. A name without ".jpg"
// gets the mark at its end.
std::string unique_photo_name(const std::string& name, std::uint64_t utc_microseconds, std::uint32_t random);

}  // namespace kavrel::timelapse
