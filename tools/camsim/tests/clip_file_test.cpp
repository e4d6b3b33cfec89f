// The clip file: what is written is read back; anything incomplete or foreign is refused.
#include "clip_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class ClipFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("camsim_clip_test_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        path_ = (dir_ / "test.clip").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    static camsim::Clip sample_clip() {
        camsim::Clip clip;
        clip.info = {640, 360, 25, 3};
        for (uint32_t i = 0; i < 7; ++i) {
            camsim::AccessUnit unit;
            unit.frame_number = i;
            unit.key_frame = i % 3 == 0;
            unit.bytes.assign(100 + i * 37, static_cast<uint8_t>(i * 11));
            unit.bytes[0] = 0;  // something not repeated
            clip.units.push_back(unit);
        }
        return clip;
    }

    void write(const camsim::Clip& clip) {
        camsim::ClipWriter writer(path_, clip.info);
        ASSERT_TRUE(writer.ok());
        for (const auto& unit : clip.units) writer.append(unit);
        std::string error;
        ASSERT_TRUE(writer.finish(&error)) << error;
    }

    fs::path dir_;
    std::string path_;
};

TEST_F(ClipFileTest, RoundTrip) {
    const camsim::Clip clip = sample_clip();
    write(clip);
    std::string error;
    const auto read = camsim::read_clip(path_, &error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->info, clip.info);
    ASSERT_EQ(read->units.size(), clip.units.size());
    for (size_t i = 0; i < clip.units.size(); ++i) {
        EXPECT_EQ(read->units[i].frame_number, clip.units[i].frame_number);
        EXPECT_EQ(read->units[i].key_frame, clip.units[i].key_frame);
        EXPECT_EQ(read->units[i].bytes, clip.units[i].bytes);
    }
    EXPECT_FALSE(fs::exists(path_ + ".partial"));
}

TEST_F(ClipFileTest, AnUnfinishedWriteLeavesNothingBehind) {
    {
        camsim::ClipWriter writer(path_, {640, 360, 25, 3});
        writer.append(sample_clip().units[0]);
    }
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_FALSE(fs::exists(path_ + ".partial"));
}

TEST_F(ClipFileTest, RefusesDamagedOrForeignFiles) {
    write(sample_clip());
    const auto full_size = fs::file_size(path_);
    std::string error;

    fs::resize_file(path_, full_size - 10);
    EXPECT_FALSE(camsim::read_clip(path_, &error));
    EXPECT_NE(error.find("cut short"), std::string::npos) << error;

    fs::resize_file(path_, 20);
    EXPECT_FALSE(camsim::read_clip(path_, &error));

    std::ofstream(path_, std::ios::trunc) << "\x00\x00\x00\x01 this is a raw H.264 stream";
    EXPECT_FALSE(camsim::read_clip(path_, &error));
    EXPECT_NE(error.find("not a camsim clip"), std::string::npos) << error;

    EXPECT_FALSE(camsim::read_clip((dir_ / "missing.clip").string(), &error));
}

TEST_F(ClipFileTest, RefusesClipsThatCannotStartPlaying) {
    camsim::Clip no_key = sample_clip();
    no_key.units[0].key_frame = false;
    write(no_key);
    std::string error;
    EXPECT_FALSE(camsim::read_clip(path_, &error));

    camsim::Clip empty = sample_clip();
    empty.units.clear();
    write(empty);
    EXPECT_FALSE(camsim::read_clip(path_, &error));
}

TEST_F(ClipFileTest, RefusesAClipWhoseFramesAreNotNumberedFromZero) {
    // The send log reports these numbers: a clip numbered otherwise would mislabel every frame.
    camsim::Clip shifted = sample_clip();
    for (auto& unit : shifted.units) unit.frame_number += 90000000;
    write(shifted);
    std::string error;
    EXPECT_FALSE(camsim::read_clip(path_, &error));
    EXPECT_NE(error.find("numbered 90000000"), std::string::npos) << error;

    camsim::Clip gap = sample_clip();
    gap.units[4].frame_number = 5;
    write(gap);
    EXPECT_FALSE(camsim::read_clip(path_, &error));
}

}  // namespace
