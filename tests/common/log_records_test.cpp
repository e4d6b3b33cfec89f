#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/log_records.h"

namespace {

namespace logrec = kavrel::logrec;

TEST(LogRecords, OneLinePerRecordInLevelSourceMessageForm) {
    EXPECT_EQ(logrec::format_record(logrec::Level::Debug, "onvif.http", "POST /onvif/ptz 200"),
              "DEBUG:onvif.http:POST /onvif/ptz 200");
    EXPECT_EQ(logrec::format_record(logrec::Level::Warning, "ftp", "a\nERROR:forged:record"),
              "WARNING:ftp:a ERROR:forged:record");

    const auto path = std::filesystem::temp_directory_path() / "kavrel_log_records_test.log";
    std::filesystem::remove(path);
    {
        std::ofstream(path) << "earlier line\n";
    }
    logrec::write(logrec::Level::Info, "lost", "before the file is open");
    ASSERT_TRUE(logrec::open_file(path.string()));
    logrec::debug("onvif.soap", "GetProfiles");
    logrec::error("onvif.http", "timeout");
    logrec::close_file();
    logrec::info("lost", "after close");

    std::ifstream in(path);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "earlier line\nDEBUG:onvif.soap:GetProfiles\nERROR:onvif.http:timeout\n");
    std::filesystem::remove(path);
}

}  // namespace
