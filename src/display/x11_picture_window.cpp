/*
 * Draws pictures on a child X window from two shared memory segments, over an xcb connection that
 * serves nothing else. A picture goes through next_buffer(), the caller's writing and present(),
 * in that order; completion events from the server then count the buffer free again, and Expose
 * events put the shown one once more. Both kinds of event are handled in process_events(), so it
 * has to run when fd() is readable. The first error lands in failure_ and stays there, which ends
 * further drawing.
 */
#include "display/x11_picture_window.h"

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>  // xcb_poll_for_reply: waits with an end

namespace kavrel {

namespace {

using Clock = std::chrono::steady_clock;

// Waits for readable data on the connection until `deadline`; false when the time is up.
bool wait_readable(xcb_connection_t* c, Clock::time_point deadline) {
    // The count is cut to whole milliseconds, so with 0.6 ms left this returns false before the
    // deadline. A signal can also make poll() return -1. Callers therefore look at the clock again
    // before giving up.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(left)) > 0;
}

struct Reply {
    bool arrived = false;  // false: no answer in time, or the connection broke
    void* data = nullptr;
    xcb_generic_error_t* error = nullptr;
};

// The answer to request `sequence`, waited for until `deadline` (xcb's own waits have no end).
Reply wait_reply(xcb_connection_t* c, unsigned int sequence, Clock::time_point deadline) {
    // The request may still sit in xcb's output buffer; without the flush, poll() would wait for
    // an answer to something never sent.
    xcb_flush(c);
    for (;;) {
        Reply r;
        if (xcb_poll_for_reply(c, sequence, &r.data, &r.error)) {
            r.arrived = true;
            return r;
        }
        if (xcb_connection_has_error(c)) return r;
        if (!wait_readable(c, deadline) && Clock::now() >= deadline) {
            xcb_discard_reply(c, sequence);
            return r;
        }
    }
}

// The error of an earlier checked request whose turn has passed (after a round trip).
xcb_generic_error_t* error_of(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    // Needs a round trip made after the request: before one, a null result could also mean that
    // the server has not got to it yet. The caller frees the error.
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    xcb_poll_for_reply(c, cookie.sequence, &reply, &error);
    std::free(reply);
    return error;
}

std::string describe(const xcb_generic_error_t* e) {
    return "X error " + std::to_string(e->error_code) + " (request " + std::to_string(e->major_code) + "." +
           std::to_string(e->minor_code) + ")";
}

// The attributes reply names a visual but not its depth, so the depth is found by walking screens,
// depths and visuals. `depth` is left alone when nothing matches.
const xcb_visualtype_t* find_visual(const xcb_setup_t* setup, xcb_visualid_t id, std::uint8_t& depth) {
    for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s)) {
        for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d)) {
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
                if (v.data->visual_id == id) {
                    depth = d.data->depth;
                    return v.data;
                }
            }
        }
    }
    return nullptr;
}

int bits_per_pixel(const xcb_setup_t* setup, std::uint8_t depth) {
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == depth) return f.data->bits_per_pixel;
    return 0;
}

}  // namespace

// xcb_connect() returns an object even when it fails, so that is disconnected too. As a member
// this is destroyed after the body of ~X11PictureWindow(), which still needs the connection.
struct X11PictureWindow::Connection {
    xcb_connection_t* c = nullptr;
    std::uint8_t completion_event = 0;
    ~Connection() {
        if (c) xcb_disconnect(c);
    }
};

X11PictureWindow::X11PictureWindow() : x_(std::make_unique<Connection>()) {}

std::unique_ptr<X11PictureWindow> X11PictureWindow::create(const std::string& display, std::uint32_t parent, int width,
                                                           int height, std::string& why,
                                                           std::chrono::milliseconds time_out) {
    // One deadline covers both waits for replies below, so the second gets only what the first
    // left. Each early return destroys `self`, whose destructor releases what exists by then.
    const auto deadline = Clock::now() + time_out;
    if (width <= 0 || height <= 0) {
        why = "an empty picture size";
        return nullptr;
    }
    std::unique_ptr<X11PictureWindow> self(new X11PictureWindow());
    self->parent_ = parent;
    self->width_ = width;
    self->height_ = height;
    xcb_connection_t* c = self->x_->c = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        why = "no connection to the X server";
        return nullptr;
    }

    // The extension's details, asked for together with the parent's: xcb looks the extension up
    // on first use without a time-out, so its answer must have arrived before then.
    xcb_prefetch_extension_data(c, &xcb_shm_id);
    Reply attributes = wait_reply(c, xcb_get_window_attributes(c, parent).sequence, deadline);
    std::unique_ptr<void, decltype(&std::free)> hold[] = {{attributes.data, &std::free}, {attributes.error, &std::free}};
    if (!attributes.arrived) {
        why = "the X server did not answer";
        return nullptr;
    }
    if (!attributes.data) {
        why = "no such parent window";
        return nullptr;
    }
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
    if (!shm || !shm->present) {
        why = "the X server has no MIT-SHM";
        return nullptr;
    }
    self->x_->completion_event = static_cast<std::uint8_t>(shm->first_event + XCB_SHM_COMPLETION);

    const xcb_setup_t* setup = xcb_get_setup(c);
    std::uint8_t depth = 0;
    const auto* visual_id = &static_cast<xcb_get_window_attributes_reply_t*>(attributes.data)->visual;
    const xcb_visualtype_t* visual = find_visual(setup, *visual_id, depth);
    // A pixel 0x00RRGGBB stored least significant byte first lies in memory as BB GG RR 00, the
    // layout next_buffer() promises. Depth 24 passes only with 32 bits per pixel, since stride()
    // counts four bytes for each.
    const bool bgrx = visual && (depth == 24 || depth == 32) && visual->red_mask == 0xff0000 &&
                      visual->green_mask == 0xff00 && visual->blue_mask == 0xff &&
                      bits_per_pixel(setup, depth) == 32 && setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    if (!bgrx) {
        why = "the window's pixels are not 32-bit blue-green-red";
        return nullptr;
    }
    self->depth_ = depth;

    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    xcb_void_cookie_t attach[2];
    for (int i = 0; i < 2; ++i) {
        Buffer& b = self->buffers_[i];
        b.shm_id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        // Set at once, so that the destructor removes this segment if a later step fails.
        b.removed = b.shm_id < 0;
        if (b.shm_id < 0) {
            why = std::string("no shared memory: ") + std::strerror(errno);
            return nullptr;
        }
        void* at = shmat(b.shm_id, nullptr, 0);
        if (at == reinterpret_cast<void*>(-1)) {
            why = std::string("no shared memory: ") + std::strerror(errno);
            return nullptr;
        }
        b.pixels = static_cast<std::uint8_t*>(at);
        b.segment = xcb_generate_id(c);
        // The server only reads the pictures.
        attach[i] = xcb_shm_attach_checked(c, b.segment, static_cast<std::uint32_t>(b.shm_id), 1);
    }
    self->window_ = xcb_generate_id(c);
    // No background: nothing is cleared before a picture arrives; exposures redraw the last one.
    const std::uint32_t window_values[] = {XCB_BACK_PIXMAP_NONE, XCB_EVENT_MASK_EXPOSURE};
    // Depth and visual are copied from the parent, which is why the parent's pixel format was
    // checked above.
    const auto window_cookie = xcb_create_window_checked(
        c, XCB_COPY_FROM_PARENT, self->window_, parent, 0, 0, static_cast<std::uint16_t>(width),
        static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
        XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, window_values);
    self->gc_ = xcb_generate_id(c);
    const std::uint32_t gc_values[] = {0};
    const auto gc_cookie = xcb_create_gc_checked(c, self->gc_, self->window_, XCB_GC_GRAPHICS_EXPOSURES, gc_values);

    // Once this answer is in, the server has handled both attach requests, so removing the ids no
    // longer keeps it from attaching. Time already overrun counts as zero.
    const bool answered = self->round_trip(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::max(deadline - Clock::now(), Clock::duration::zero())));
    // Attached or not, the segments go when the last user detaches (a crash included).
    for (Buffer& b : self->buffers_) b.remove();
    if (!answered) {
        why = "the X server did not answer";
        return nullptr;
    }
    for (int i = 0; i < 2; ++i) {
        if (xcb_generic_error_t* e = error_of(c, attach[i])) {
            why = "the X server cannot share memory with us (" + describe(e) + ")";
            std::free(e);
            // The server never attached this one, so the destructor must not ask it to detach.
            self->buffers_[i].segment = 0;
            return nullptr;
        }
    }
    for (auto cookie : {window_cookie, gc_cookie}) {
        if (xcb_generic_error_t* e = error_of(c, cookie)) {
            why = "no window for the picture (" + describe(e) + ")";
            std::free(e);
            return nullptr;
        }
    }
    return self;
}

X11PictureWindow::~X11PictureWindow() {
    xcb_connection_t* c = x_->c;
    if (c && !xcb_connection_has_error(c)) {
        if (window_) xcb_destroy_window(c, window_);
        if (gc_) xcb_free_gc(c, gc_);
        for (Buffer& b : buffers_)
            if (b.segment) xcb_shm_detach(c, b.segment);
        xcb_flush(c);
    }
    for (Buffer& b : buffers_) {
        b.remove();
        if (b.pixels) shmdt(b.pixels);
    }
}

void X11PictureWindow::Buffer::remove() {
    if (!removed) shmctl(shm_id, IPC_RMID, nullptr);
    removed = true;
}

int X11PictureWindow::fd() const { return xcb_get_file_descriptor(x_->c); }

bool X11PictureWindow::round_trip(std::chrono::milliseconds time_out) {
    xcb_connection_t* c = x_->c;
    // The server handles one connection's requests in order, so an answer to this small one shows
    // that those sent before it have been handled.
    Reply r = wait_reply(c, xcb_get_input_focus(c).sequence, Clock::now() + time_out);
    std::free(r.data);
    std::free(r.error);
    return r.arrived;
}

bool X11PictureWindow::wait_drawn(std::chrono::milliseconds time_out) {
    if (!failure_.empty()) return false;
    const bool answered = round_trip(time_out);
    // Events read in together with the reply already sit in xcb's queue, where fd() no longer
    // signals them. An error from the last put is also picked up here, before the result is
    // decided.
    process_events();
    return answered && failure_.empty();
}

std::uint8_t* X11PictureWindow::next_buffer(std::chrono::milliseconds wait) {
    // At the start on_show_ is -1 and buffer 0 is chosen; after its present() buffer 1 is, and so
    // on in turn. A second call without present() gives the same buffer again.
    const auto deadline = Clock::now() + wait;
    process_events();
    // Never the picture on show: an exposure puts it again.
    const int b = on_show_ == 0 ? 1 : 0;
    while (failure_.empty() && buffers_[b].puts_in_flight > 0) {
        if (!wait_readable(x_->c, deadline) && Clock::now() >= deadline) return nullptr;
        process_events();
    }
    if (!failure_.empty()) return nullptr;
    written_ = b;
    return buffers_[b].pixels;
}

void X11PictureWindow::put(int buffer) {
    xcb_shm_put_image(x_->c, window_, gc_, static_cast<std::uint16_t>(width_), static_cast<std::uint16_t>(height_), 0,
                      0, static_cast<std::uint16_t>(width_), static_cast<std::uint16_t>(height_), 0, 0, depth_,
                      XCB_IMAGE_FORMAT_Z_PIXMAP, 1, buffers_[buffer].segment, 0);
    // The put asked for a completion event, which lowers this again. It is a count because an
    // exposure can put the same buffer while an earlier put is pending: two puts need two
    // completions before the buffer is free.
    ++buffers_[buffer].puts_in_flight;
}

// A result of true means the picture was sent, not that it is drawn; wait_drawn() waits for that.
bool X11PictureWindow::present(int x, int y) {
    if (written_ < 0 || !failure_.empty()) return false;
    // Mapped before the put, since drawing to an unmapped window is lost.
    place(x, y);
    put(written_);
    on_show_ = written_;
    written_ = -1;
    xcb_flush(x_->c);  // one write for the move, the map and the picture
    check_connection();
    return failure_.empty();
}

void X11PictureWindow::show_at(int x, int y) {
    if (!failure_.empty()) return;
    // Sends no picture: mapping makes the server send Expose, and process_events() then puts the
    // one on show.
    place(x, y);
    xcb_flush(x_->c);
}

void X11PictureWindow::place(int x, int y) {
    xcb_connection_t* c = x_->c;
    if (x != x_pos_ || y != y_pos_) {
        // A negative position survives the cast: -5 becomes 0xFFFFFFFB, whose low 16 bits the
        // server reads as -5 again.
        const std::uint32_t where[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
        xcb_configure_window(c, window_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, where);
        x_pos_ = x;
        y_pos_ = y;
    }
    if (!mapped_) {
        xcb_map_window(c, window_);
        mapped_ = true;
    }
}

void X11PictureWindow::hide() {
    if (!mapped_ || !failure_.empty()) return;
    xcb_unmap_window(x_->c, window_);
    xcb_flush(x_->c);
    // on_show_ is kept, so a later show_at() still has a picture to put.
    mapped_ = false;
}

const std::uint8_t* X11PictureWindow::shown_pixels() const {
    // These pixels outlast the next present(), which uses the other buffer; the next_buffer()
    // after it hands them out for overwriting.
    return on_show_ >= 0 ? buffers_[on_show_].pixels : nullptr;
}

void X11PictureWindow::process_events() {
    xcb_connection_t* c = x_->c;
    bool put_again = false;
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
        // The top bit only marks events sent with SendEvent. Type 0 is an error, here from a
        // request made without a check of its own.
        const std::uint8_t type = e->response_type & 0x7f;
        if (type == 0) {
            if (failure_.empty()) failure_ = describe(reinterpret_cast<xcb_generic_error_t*>(e));
        } else if (type == XCB_EXPOSE) {
            const auto* exposed = reinterpret_cast<xcb_expose_event_t*>(e);
            // `count` tells how many Expose events of the series still follow, so several
            // uncovered strips lead to one put of the whole picture.
            if (exposed->window == window_ && exposed->count == 0) put_again = true;
        } else if (type == x_->completion_event) {
            const auto* done = reinterpret_cast<xcb_shm_completion_event_t*>(e);
            for (Buffer& b : buffers_)
                if (b.segment == done->shmseg && b.puts_in_flight > 0) --b.puts_in_flight;
        }
        std::free(e);
    }
    if (put_again && mapped_ && on_show_ >= 0 && failure_.empty()) {
        put(on_show_);
        xcb_flush(c);
    }
    check_connection();
}

void X11PictureWindow::check_connection() {
    // xcb_poll_for_event() returns null for a broken connection as well as for an empty queue;
    // this test tells them apart. An earlier failure is kept.
    if (const int error = xcb_connection_has_error(x_->c); error && failure_.empty())
        failure_ = "the connection to the X server broke (" + std::to_string(error) + ")";
}

}  // namespace kavrel
