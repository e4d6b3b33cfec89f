#include <gtest/gtest.h>

#include <set>

#include "video/stream_problem.h"

namespace {

using kavrel::StreamProblem;

TEST(StreamProblem, EveryReasonHasItsOwnShortTextInBothLanguages) {
    const StreamProblem reasons[] = {StreamProblem::WrongPassword,  StreamProblem::ConnectionRefused,
                                     StreamProblem::NoAnswer,       StreamProblem::StreamNotFound,
                                     StreamProblem::UnsupportedVideo, StreamProblem::NoPicture,
                                     StreamProblem::ConnectionLost, StreamProblem::Other};
    std::set<std::string> polish, english;
    for (const StreamProblem reason : reasons) {
        const std::string& pl = kavrel::stream_problem_text(reason, "Polski");
        const std::string& en = kavrel::stream_problem_text(reason, "English");
        EXPECT_FALSE(pl.empty());
        EXPECT_LE(pl.size(), 40u) << pl;  // one line under the picture
        EXPECT_NE(pl, en);
        polish.insert(pl);
        english.insert(en);
        // The console is Polish whatever the window's language.
        EXPECT_EQ(kavrel::stream_problem_text(reason), pl);
    }
    EXPECT_EQ(polish.size(), std::size(reasons)) << "two reasons read alike";
    EXPECT_EQ(english.size(), std::size(reasons));
    EXPECT_EQ(kavrel::stream_problem_text(StreamProblem::WrongPassword), "złe hasło lub login");
    EXPECT_EQ(kavrel::stream_problem_text(StreamProblem::ConnectionRefused), "połączenie odrzucone");
    EXPECT_TRUE(kavrel::stream_problem_text(StreamProblem::None, "English").empty());
}

}  // namespace
