// The camera's sound heard at a real sound server: the simulated camera's beeps, sent as PCMA,
// PCMU or AAC, read by our own reader beside the picture, played by the player into a private
// PulseAudio's null sink and recorded from its monitor. Also a camera without sound, mute and
// volume, and a camera that goes away and comes back.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "camsim_process.h"
#include "sound/sound_player.h"
#include "sound_server.h"
#include "video/video_stream.h"

namespace kavrel {
namespace {

using namespace std::chrono_literals;
using sound::SoundPlayer;
using testing::CamsimOptions;
using testing::CamsimProcess;
using testing::SoundServer;

// The player's state as its listener says it, waited for with a time-out.
class StateWatch {
public:
    explicit StateWatch(SoundPlayer& player) {
        player.set_state_listener([this](SoundPlayer::State state, const std::string& why) {
            const std::lock_guard lock(mutex_);
            state_ = state;
            why_ = why;
            changed_.notify_all();
        });
    }
    bool wait_for(SoundPlayer::State wanted, std::chrono::milliseconds limit = 20s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return state_ == wanted; });
    }
    std::string why() {
        const std::lock_guard lock(mutex_);
        return why_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    SoundPlayer::State state_ = SoundPlayer::State::NoStream;
    std::string why_;
};

class SoundHeard : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_.start()) << server_.error(); }

    std::unique_ptr<CamsimProcess> camera(const std::string& address, const std::string& audio) {
        auto camsim = std::make_unique<CamsimProcess>(
            CamsimOptions{address, "Camhi", "secret", "640x360", 25, {"--audio", audio, "--onvif-port", "0"}});
        EXPECT_TRUE(camsim->start()) << camsim->error();
        return camsim;
    }
    std::unique_ptr<VideoStream> watch(const std::string& address, std::shared_ptr<SoundPlayer> player) {
        CaptureSettings settings = capture_settings_from_environment();
        settings.sound = std::move(player);
        return std::make_unique<VideoStream>("rtsp://admin:secret@" + address + ":554/11", settings);
    }
    // Heard from when both tracks are tied by the camera's reports (the tie changes once then).
    static void wait_until_tied(SoundPlayer& player) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!player.stats().tied_by_reports && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(player.stats().tied_by_reports);
    }
    // A beep each second, three in a row: heard as soon as they come, within 20 s (a loaded
    // machine may bend the sound for a while as it gets in step; how close to its picture is for
    // the benchmark). What was heard, for the checks that follow.
    std::vector<std::int16_t> expect_beeps_each_second() {
        EXPECT_TRUE(server_.start_recording());
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        std::vector<std::int16_t> heard;
        bool found = false;
        while (!found && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(100ms);
            heard = server_.heard();
            const auto onsets = testing::beep_onsets(heard, SoundServer::kRecordRate);
            for (std::size_t i = 2; i < onsets.size() && !found; ++i)
                found = std::abs(onsets[i] - onsets[i - 1] - 1.0) <= 0.1 &&
                        std::abs(onsets[i - 1] - onsets[i - 2] - 1.0) <= 0.1;
        }
        heard = server_.stop_recording();
        EXPECT_TRUE(found) << "onsets heard: " << testing::beep_onsets(heard, SoundServer::kRecordRate).size()
                           << ", peak " << testing::peak(heard);
        return heard;
    }

    SoundServer server_;
};

TEST_F(SoundHeard, TheCamerasBeepsInEveryCodec) {
    const char* addresses[] = {"127.0.41.1", "127.0.41.2", "127.0.41.3"};
    int i = 0;
    for (const std::string codec : {"pcma", "pcmu", "aac"}) {
        SCOPED_TRACE(codec);
        auto camsim = camera(addresses[i++], codec);
        auto player = std::make_shared<SoundPlayer>();
        StateWatch state(*player);
        player->set_volume(100);
        player->set_muted(false);
        auto stream = watch(camsim->options().address, player);
        ASSERT_TRUE(state.wait_for(SoundPlayer::State::Sound)) << state.why();
        wait_until_tied(*player);
        expect_beeps_each_second();
        const auto stats = player->stats();
        SCOPED_TRACE("packets " + std::to_string(stats.packets) + ", written " + std::to_string(stats.chunks_written) +
                     ", underruns " + std::to_string(stats.underruns) + ", skips " + std::to_string(stats.skips) +
                     ", waits " + std::to_string(stats.waits) + ", playing streams " +
                     std::to_string(server_.playback_streams()));
        EXPECT_GT(stats.packets, 0u);
        EXPECT_GT(stream->stats().frames_read, 25u) << "the picture goes on beside the sound";
        stream->stop();
    }
}

TEST_F(SoundHeard, ACameraWithoutSoundIsSilentAndSaysWhy) {
    auto camsim = camera("127.0.41.4", "none");
    auto player = std::make_shared<SoundPlayer>();
    StateWatch state(*player);
    player->set_muted(false);
    auto stream = watch(camsim->options().address, player);
    ASSERT_TRUE(state.wait_for(SoundPlayer::State::NoSound));
    EXPECT_NE(state.why().find("no audio"), std::string::npos) << state.why();
    const auto heard = server_.record_for(1.5);
    EXPECT_LT(testing::peak(heard), 50);
    EXPECT_EQ(server_.playback_streams(), 0);
    EXPECT_GT(stream->stats().frames_read, 0u);
}

TEST_F(SoundHeard, MuteClosesTheStreamAndVolumeScalesTheSound) {
    auto camsim = camera("127.0.41.5", "pcma");
    auto player = std::make_shared<SoundPlayer>();
    StateWatch state(*player);
    auto stream = watch(camsim->options().address, player);
    ASSERT_TRUE(state.wait_for(SoundPlayer::State::Sound));
    // Muted from the start: nothing at the server at all.
    auto heard = server_.record_for(1.5);
    EXPECT_LT(testing::peak(heard), 50);
    EXPECT_EQ(server_.playback_streams(), 0);

    player->set_volume(100);
    player->set_muted(false);
    wait_until_tied(*player);
    heard = expect_beeps_each_second();
    const int full = testing::peak(heard);
    EXPECT_GT(full, 8000);
    EXPECT_EQ(server_.playback_streams(), 1);

    player->set_volume(40);
    heard = server_.record_for(3.2);
    const int quieter = testing::peak(heard);

    EXPECT_NEAR(quieter, full * 0.4, full * 0.08);

    player->set_muted(true);
    std::this_thread::sleep_for(300ms);  // the last written 40 ms drain
    heard = server_.record_for(1.5);
    EXPECT_LT(testing::peak(heard), 50);
}

TEST_F(SoundHeard, TheSoundComesBackWhenTheCameraDoes) {
    auto camsim = camera("127.0.41.6", "pcmu");
    auto player = std::make_shared<SoundPlayer>();
    StateWatch state(*player);
    player->set_volume(100);
    player->set_muted(false);
    auto stream = watch(camsim->options().address, player);
    ASSERT_TRUE(state.wait_for(SoundPlayer::State::Sound));
    wait_until_tied(*player);
    expect_beeps_each_second();
    const auto reconnects = stream->stats().reconnects;
    const auto sessions = player->stats().sessions;

    camsim->stop();
    ASSERT_TRUE(camsim->start()) << camsim->error();
    // The reader notices, reconnects, and the sound follows the new session.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (stream->stats().reconnects == reconnects && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    ASSERT_GT(stream->stats().reconnects, reconnects);
    while (player->stats().sessions == sessions && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    ASSERT_GT(player->stats().sessions, sessions);
    ASSERT_TRUE(state.wait_for(SoundPlayer::State::Sound));
    wait_until_tied(*player);
    expect_beeps_each_second();
}

}  // namespace
}  // namespace kavrel

namespace kavrel {
namespace {

// GStreamer's reader (cameras our own reader does not read) plays the sound too: its audio
// branch hands the packets over with the camera times rtspsrc gives them.
TEST_F(SoundHeard, TheGStreamerReaderPlaysItToo) {
    const char* addresses[] = {"127.0.41.7", "127.0.41.8"};
    int i = 0;
    for (const std::string codec : {"pcma", "aac"}) {
        SCOPED_TRACE(codec);
        auto camsim = camera(addresses[i++], codec);
        auto player = std::make_shared<SoundPlayer>();
        StateWatch state(*player);
        player->set_volume(100);
        player->set_muted(false);
        CaptureSettings settings = capture_settings_from_environment();
        settings.backend = CaptureBackend::GStreamer;
        settings.sound = player;
        VideoStream stream("rtsp://admin:secret@" + camsim->options().address + ":554/11", settings);
        ASSERT_TRUE(state.wait_for(SoundPlayer::State::Sound)) << state.why();
        wait_until_tied(*player);
        expect_beeps_each_second();
        EXPECT_GT(stream.stats().frames_read, 25u);
        stream.stop();
    }
}

TEST_F(SoundHeard, TheGStreamerReaderSaysWhenThereIsNoSound) {
    auto camsim = camera("127.0.41.9", "none");
    auto player = std::make_shared<SoundPlayer>();
    StateWatch state(*player);
    CaptureSettings settings = capture_settings_from_environment();
    settings.backend = CaptureBackend::GStreamer;
    settings.sound = player;
    VideoStream stream("rtsp://admin:secret@" + camsim->options().address + ":554/11", settings);
    ASSERT_TRUE(state.wait_for(SoundPlayer::State::NoSound));
    EXPECT_NE(state.why().find("no audio"), std::string::npos) << state.why();
}

}  // namespace
}  // namespace kavrel


namespace kavrel {
namespace {

// A flood of audio packets (a hostile camera, or a sound server that is not there) is held to
// the queue's bound: the rest is dropped, counted, and the reader never waits.
TEST(SoundPlayerBounds, AFloodOfPacketsIsHeldToTheQueuesBound) {
    setenv("PULSE_SERVER", "unix:/nonexistent/kavrel-no-server", 1);
    SoundPlayer player;
    player.set_muted(false);
    sound::AudioTrack track;  // PCMA/8000, payload type 8
    player.audio_track(track);
    std::vector<std::uint8_t> packet(12 + 160, 0xd5);
    packet[0] = 0x80;
    packet[1] = 8;
    constexpr int kFlood = 100000;
    for (int i = 0; i < kFlood; ++i) {
        packet[4] = static_cast<std::uint8_t>(i >> 8);
        packet[5] = static_cast<std::uint8_t>(i);
        player.audio_packet(packet);
    }
    const auto stats = player.stats();
    EXPECT_EQ(stats.packets, static_cast<std::uint64_t>(kFlood));
    EXPECT_GE(stats.dropped_packets, static_cast<std::uint64_t>(kFlood) - 4 * SoundPlayer::kMaxQueuedPackets);
    // Packets of another payload type, and broken ones, are not even counted.
    std::vector<std::uint8_t> other = packet;
    other[1] = 0;
    player.audio_packet(other);
    player.audio_packet(std::vector<std::uint8_t>(5, 0x80));
    EXPECT_EQ(player.stats().packets, static_cast<std::uint64_t>(kFlood));
    player.shut_down();
}

}  // namespace
}  // namespace kavrel
