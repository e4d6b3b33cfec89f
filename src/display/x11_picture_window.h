// An X window of our own inside the application's window, drawn with MIT-SHM puts over an X
// connection of its own. A picture reaches the X server as one request: no round trip per
// picture (the toolkit's backing store waits for the server before each flush) and the
// toolkit's event thread is not woken. Two shared buffers: the next picture is written into
// one while the server may still read the other, which stays intact for redrawing the window
// when it is exposed again.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace kavrel {

class X11PictureWindow {
public:
    // A child of `parent` (an X window id) of `width` x `height`, not yet shown. Nullptr, with
    // the reason in `why`, when the server cannot be reached in `time_out`, cannot share memory
    // with us (another machine, no MIT-SHM) or does not keep pixels as 32-bit blue-green-red.
    static std::unique_ptr<X11PictureWindow> create(const std::string& display, std::uint32_t parent, int width,
                                                    int height, std::string& why,
                                                    std::chrono::milliseconds time_out = std::chrono::seconds(2));
    ~X11PictureWindow();
    X11PictureWindow(const X11PictureWindow&) = delete;
    X11PictureWindow& operator=(const X11PictureWindow&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    std::uint32_t parent() const { return parent_; }
    std::uint32_t window() const { return window_; }
    // Bytes from one row of a buffer to the next.
    int stride() const { return width_ * 4; }

    // The buffer for the next picture (bytes blue, green, red, unused), waiting up to `wait`
    // while the server still reads it; nullptr when it still does, or after a failure.
    std::uint8_t* next_buffer(std::chrono::milliseconds wait);
    // Draws the buffer last given by next_buffer() and shows the window at (x, y) in its parent.
    bool present(int x, int y);
    // Shows the window at (x, y) with the picture it had (drawn again when the server exposes it).
    void show_at(int x, int y);
    void hide();
    bool shown() const { return mapped_; }

    // Handles what the server sent: finished puts, and exposures (the window gets its picture
    // again). Call when fd() is readable.
    void process_events();
    int fd() const;
    // Waits up to `time_out` until the server has handled every request so far (so the last
    // picture is drawn).
    bool wait_drawn(std::chrono::milliseconds time_out);
    // The pixels of the picture on show (nullptr before the first); rows stride() apart.
    const std::uint8_t* shown_pixels() const;

    // The first error the server or the connection reported; empty while all is well. After
    // one, nothing more is drawn.
    const std::string& failure() const { return failure_; }

private:
    struct Connection;
    X11PictureWindow();
    bool round_trip(std::chrono::milliseconds time_out);
    void put(int buffer);
    // Moves the window to (x, y) when it is elsewhere and maps it; sends nothing yet.
    void place(int x, int y);
    void check_connection();

    std::unique_ptr<Connection> x_;
    std::uint32_t parent_ = 0;
    std::uint32_t window_ = 0;
    std::uint32_t gc_ = 0;
    int width_ = 0;
    int height_ = 0;
    int depth_ = 24;
    struct Buffer {
        int shm_id = -1;
        bool removed = true;  // marked for removal: it goes when the last user detaches
        void remove();
        std::uint8_t* pixels = nullptr;
        std::uint32_t segment = 0;
        int puts_in_flight = 0;
    };
    Buffer buffers_[2];
    int written_ = -1;  // the buffer handed out by next_buffer()
    int on_show_ = -1;
    bool mapped_ = false;
    int x_pos_ = -1;
    int y_pos_ = -1;
    std::string failure_;
};

}  // namespace kavrel
