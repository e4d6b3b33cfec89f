// Why the live picture does not come, as the operator is told: a few kinds, each with one short
// text. Both readers name the kind where they meet the failure, so the text is the same whichever
// reader read the camera.
#pragma once

#include <string>

namespace kavrel {

enum class StreamProblem {
    None,               // pictures come
    WrongPassword,      // the camera refused the login or password
    ConnectionRefused,  // nothing listens on the camera's RTSP port
    NoAnswer,           // no connection, or no answer to a request, within the time-out
    StreamNotFound,     // the camera has no stream at this address
    UnsupportedVideo,   // a stream neither reader can decode
    NoPicture,          // connected, but no pictures came (or they stopped)
    ConnectionLost,     // the camera closed or broke the connection
    Other,              // any other failure
};

// The short text for `problem` in `language` ("Polski" or "English"; any other is Polish).
// Empty for StreamProblem::None.
const std::string& stream_problem_text(StreamProblem problem, const std::string& language = "Polski");

}  // namespace kavrel
