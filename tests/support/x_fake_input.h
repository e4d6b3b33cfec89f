// Input as the X server itself gets it from a mouse and a keyboard (the XTEST extension, over
// a connection of the test's own): the server routes it to whichever window is under the
// pointer or has the focus, as it would a person's.
#pragma once

#include <cstdint>
#include <string>

struct xcb_connection_t;

class XFakeInput {
public:
    explicit XFakeInput(const std::string& display);
    ~XFakeInput();
    XFakeInput(const XFakeInput&) = delete;
    XFakeInput& operator=(const XFakeInput&) = delete;

    // False when the server cannot be reached or has no XTEST.
    bool ok() const { return ok_; }
    // Moves the pointer to (x, y) on X screen `screen` and clicks the left button `count` times.
    void click(int x, int y, int count = 1, int screen = 0);
    // A drag in steps: the left button pressed at a point, the pointer moved, let go.
    void press_at(int x, int y, int screen = 0);
    void move_to(int x, int y, int screen = 0);
    void release();
    // Presses or releases the key that gives `keysym` (X11/keysymdef.h), e.g. 0xff1b Escape.
    void key(std::uint32_t keysym, bool press);
    // Waits until the server has handled all of the above.
    void sync();

private:
    void fake(std::uint8_t type, std::uint8_t detail);
    void warp(int x, int y, int screen);
    std::uint8_t keycode_of(std::uint32_t keysym);

    xcb_connection_t* c_ = nullptr;
    std::uint8_t opcode_ = 0;
    bool ok_ = false;
};
