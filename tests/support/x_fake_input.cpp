/*
 * Sends pointer and keyboard events to an X server over its own xcb connection, building the XTEST
 * request by hand. Buttons and keys go through fake(), while pointer moves are core warp requests.
 * The public actions finish with sync(), so the server has handled their requests by the time they
 * return. The constructor settles ok(), which has to be true before anything else is called.
 */
#include "x_fake_input.h"

#include <sys/uio.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace {

// XTEST's FakeInput request (its headers are not needed for one request).
struct FakeInputRequest {
    // xcb fills in both opcodes and the length when it sends the request, so fake() leaves them
    // zero.
    std::uint8_t major_opcode;
    std::uint8_t minor_opcode;  // 2: FakeInput
    std::uint16_t length;
    std::uint8_t type;
    std::uint8_t detail;
    std::uint8_t pad0[2];
    // Zero means without delay.
    std::uint32_t time;
    std::uint32_t root;
    std::uint8_t pad1[8];
    std::int16_t root_x;
    std::int16_t root_y;
    std::uint8_t pad2[7];
    std::uint8_t device_id;
};
// The struct goes out byte for byte, so padding added by the compiler would shift the fields. 36
// bytes are 9 of the protocol's four-byte units.
static_assert(sizeof(FakeInputRequest) == 36);

// Not const, because xcb stores its own index for the extension in it on first use.
xcb_extension_t xtest_extension = {"XTEST", 0};

}  // namespace

XFakeInput::XFakeInput(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
    // xcb_connect() never returns null; a failure shows only here, and such a connection must
    // still be given to xcb_disconnect().
    if (xcb_connection_has_error(c_)) return;
    // The reply belongs to xcb's cache and must not be freed.
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xtest_extension);
    ok_ = ext && ext->present;
    if (ok_) opcode_ = ext->major_opcode;
}

XFakeInput::~XFakeInput() { xcb_disconnect(c_); }

void XFakeInput::fake(std::uint8_t type, std::uint8_t detail) {
    FakeInputRequest request{};
    request.type = type;
    request.detail = detail;
    // xcb may use the two entries before the one it is given, so the request starts at index 2.
    iovec parts[4];
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof(request);
    parts[3].iov_base = nullptr;
    parts[3].iov_len = 0;
    const xcb_protocol_request_t header = {1, &xtest_extension, 2, 1};
    xcb_send_request(c_, 0, parts + 2, &header);
    xcb_flush(c_);
}

// The server handles the requests of one connection in order, so a reply to this harmless question
// means that the earlier ones are done.
void XFakeInput::sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

void XFakeInput::click(int x, int y, int count, int screen) {
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(c_));
    // `screen` must exist on the display, as the root is read below without a check.
    for (int i = 0; i < screen && roots.rem; ++i) xcb_screen_next(&roots);
    // A warp, not XTEST's motion: that one stays on the pointer's screen.
    xcb_warp_pointer(c_, XCB_NONE, roots.data->root, 0, 0, 0, 0, static_cast<std::int16_t>(x),
                     static_cast<std::int16_t>(y));
    sync();
    for (int i = 0; i < count; ++i) {
        fake(XCB_BUTTON_PRESS, 1);
        fake(XCB_BUTTON_RELEASE, 1);
        sync();
        // Well inside the toolkit's double-click interval (400 ms by default), yet apart.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
}

void XFakeInput::warp(int x, int y, int screen) {
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (int i = 0; i < screen && roots.rem; ++i) xcb_screen_next(&roots);
    xcb_warp_pointer(c_, XCB_NONE, roots.data->root, 0, 0, 0, 0, static_cast<std::int16_t>(x),
                     static_cast<std::int16_t>(y));
    sync();
}

void XFakeInput::press_at(int x, int y, int screen) {
    warp(x, y, screen);
    fake(XCB_BUTTON_PRESS, 1);
    sync();
}

// The button stays down from press_at() until release(), which makes the moves between them a
// drag.
void XFakeInput::move_to(int x, int y, int screen) { warp(x, y, screen); }

void XFakeInput::release() {
    fake(XCB_BUTTON_RELEASE, 1);
    sync();
}

std::uint8_t XFakeInput::keycode_of(std::uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    // Both ends count: keycodes 8 to 255 make 248.
    const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
    auto* reply = xcb_get_keyboard_mapping_reply(
        c_, xcb_get_keyboard_mapping(c_, static_cast<xcb_keycode_t>(first), static_cast<std::uint8_t>(count)), nullptr);
    if (!reply) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    std::uint8_t found = 0;
    // The table has one row of keysyms per keycode, so with 7 a row, entry 15 is row 2, and
    // keycode 10 if the first is 8. A match in a shifted column gives the key alone, with no
    // modifier.
    for (int k = 0; k < count && !found; ++k)
        for (int j = 0; j < reply->keysyms_per_keycode; ++j)
            if (syms[k * reply->keysyms_per_keycode + j] == keysym) {
                found = static_cast<std::uint8_t>(first + k);
                break;
            }
    std::free(reply);
    return found;
}

void XFakeInput::key(std::uint32_t keysym, bool press) {
    // X keycodes start at 8, so 0 can stand for "no such key", and then nothing is sent.
    if (const std::uint8_t code = keycode_of(keysym)) fake(press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code);
    sync();
}
