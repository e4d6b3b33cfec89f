/*
 * Maps a StreamProblem and a language name to the operator's text by searching one constant table;
 * the result refers into that table, so callers need not keep a copy.
 */
#include "video/stream_problem.h"

namespace kavrel {
namespace {

struct Texts {
    StreamProblem problem;
    std::string polski;
    std::string english;
};

const Texts kTexts[] = {
    {StreamProblem::None, "", ""},
    {StreamProblem::WrongPassword, "złe hasło lub login", "wrong password or login"},
    {StreamProblem::ConnectionRefused, "połączenie odrzucone", "connection refused"},
    {StreamProblem::NoAnswer, "kamera nie odpowiada", "the camera does not answer"},
    {StreamProblem::StreamNotFound, "kamera nie ma takiego strumienia", "the camera has no such stream"},
    {StreamProblem::UnsupportedVideo, "nieobsługiwany strumień wideo", "unsupported video stream"},
    {StreamProblem::NoPicture, "kamera nie przysyła obrazu", "the camera sends no picture"},
    {StreamProblem::ConnectionLost, "połączenie z kamerą zerwane", "the connection to the camera broke"},
    {StreamProblem::Other, "błąd strumienia wideo", "video stream error"},
};

}  // namespace

const std::string& stream_problem_text(StreamProblem problem, const std::string& language) {
    // Rows are matched by their `problem` value, not by position, so their order need not follow
    // the enum.
    for (const Texts& texts : kTexts)
        if (texts.problem == problem) return language == "English" ? texts.english : texts.polski;
    // Reached only for a value that has no row; the Other row must stay last to serve as this
    // fallback.
    return kTexts[sizeof kTexts / sizeof kTexts[0] - 1].polski;
}

}  // namespace kavrel
