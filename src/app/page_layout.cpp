/*
 * Maps widget names to grid cells and pages to lists of widget names. The tables are
 * function-local statics, filled on the first call and constant afterwards, so the references
 * handed out stay valid while the program runs. A page switch first hides the names in hide_set,
 * then shows those of page_widgets and header_widgets, while placement asks cell_of for one widget
 * at a time. The object name is the only link between these tables and the real widgets, so a
 * renamed widget has to be renamed in each list that holds it.
 */
#include "app/page_layout.h"

#include <map>

namespace kavrel::layout {
namespace {

using CellTable = std::map<std::string, Cell, std::less<>>;

// The lambda is called on the spot, so the finished map can be const. The map's std::less<> lets
// find take a string_view without first building a std::string.
const CellTable& cells() {
    static const CellTable table = [] {
        CellTable t;
        // The values follow the order of Cell's fields: parent, row, column, column span, row
        // span, horizontal and vertical space, sides. emplace keeps the first entry of a name, so
        // a second put for the same name would be ignored without a message.
        auto put = [&](const char* name, Cell cell) { t.emplace(name, std::move(cell)); };
        // Main window.
        put("logo_label", {"master", 0, 0, 3, 1, 0, 0, ""});
        put("instructions_button", {"master", 0, 2, 1, 1, 10, 0, ""});
        put("language_dropdown", {"master", 0, 3, 1, 1, 0, 0, ""});
        // The column span comes before the row span: the 4 and 10 here cover columns 4 to 7 and
        // rows 0 to 9. The rows from 10 on therefore start below the picture.
        put("video_label", {"master", 0, 4, 4, 10, 0, 0, "nsew"});
        put("menu_frame", {"master", 1, 0, 1, 1, 0, 0, "ew"});
        put("zdjecia_label", {"master", 2, 0, 2, 1, 0, 0, "nsew"});
        put("camera_dropdown_frame", {"master", 2, 0, 2, 1, 5, 5, "ew"});
        put("input_frame", {"master", 3, 0, 2, 1, 5, 5, "ew"});
        // Same cell as input_frame. The two never meet because each is in the hide set and they
        // belong to different pages, input_frame to Main and this one to Timelapse.
        put("timelapse_frame", {"master", 3, 0, 2, 1, 5, 5, "ew"});
        put("ptz_control_frame", {"master", 5, 0, 1, 1, 5, 5, "nsew"});
        put("caption_label", {"master", 5, 3, 1, 1, 0, 0, "w"});
        put("buttons_frame", {"master", 8, 0, 1, 1, 1, 1, "nsew"});
        // In the free row under the tour's buttons, which the picture's height leaves open.
        put("tour_photo_check", {"master", 9, 0, 1, 1, 6, 0, "w"});
        put("ftp_settings_frame", {"master", 10, 0, 2, 1, 5, 5, "w"});
        put("stopwatch_frame", {"master", 11, 0, 1, 1, 5, 5, "nsew"});
        put("ptz_speed_frame", {"master", 12, 0, 1, 1, 5, 5, "nsew"});
        // Menu bar.
        put("glowna_button", {"menu_frame", 1, 0, 1, 1, 5, 5, ""});
        put("ustawienia_button", {"menu_frame", 1, 1, 1, 1, 5, 5, ""});
        put("kontrola_button", {"menu_frame", 1, 2, 1, 1, 5, 5, ""});
        put("pomoc_button", {"menu_frame", 1, 3, 1, 1, 5, 5, ""});
        // Camera choice and connection panel.
        put("camera_dropdown", {"camera_dropdown_frame", 2, 0, 1, 1, 30, 20, "nsew"});
        put("scan_button", {"camera_dropdown_frame", 2, 1, 1, 1, 0, 5, ""});
        put("ip_label", {"input_frame", 3, 0, 1, 1, 5, 5, ""});
        put("ip_entry", {"input_frame", 3, 1, 1, 1, 5, 5, ""});
        put("login_label", {"input_frame", 4, 0, 1, 1, 5, 5, ""});
        put("login_entry", {"input_frame", 4, 1, 1, 1, 5, 5, ""});
        put("password_label", {"input_frame", 5, 0, 1, 1, 5, 5, ""});
        put("password_entry", {"input_frame", 5, 1, 1, 1, 5, 5, ""});
        // Spans columns 0 and 1, so it stands centred below both the labels and the entries.
        put("connect_button", {"input_frame", 6, 0, 2, 1, 5, 5, ""});
        // PTZ pad and speed.
        put("ptz_up_button", {"ptz_control_frame", 6, 2, 1, 1, 1, 0, ""});
        put("zoom_in_button", {"ptz_control_frame", 6, 4, 1, 1, 20, 10, ""});
        // Left and right stand in columns 1 and 3 of row 7, up and down in column 2 of rows 6 and
        // 8. This forms a cross around the empty cell 7, 2, with the zoom buttons in column 4
        // beside it.
        put("ptz_left_button", {"ptz_control_frame", 7, 1, 1, 1, 20, 1, ""});
        put("ptz_right_button", {"ptz_control_frame", 7, 3, 1, 1, 20, 1, ""});
        put("zoom_out_button", {"ptz_control_frame", 7, 4, 1, 1, 20, 10, ""});
        put("ptz_down_button", {"ptz_control_frame", 8, 2, 1, 1, 1, 0, ""});
        // Rows count within the parent's own grid, so this 12 is unrelated to row 12 of the main
        // window, where ptz_speed_frame itself stands.
        put("ptz_speed_label", {"ptz_speed_frame", 12, 0, 1, 1, 0, 0, "nsew"});
        put("ptz_speed_slider", {"ptz_speed_frame", 12, 1, 1, 1, 5, 5, ""});
        // Stopwatch.
        put("stopwatch_label", {"stopwatch_frame", 1, 0, 1, 1, 0, 0, "e"});
        put("stopwatch_display", {"stopwatch_frame", 1, 1, 1, 1, 5, 2, "w"});
        put("rotation_counter_label", {"stopwatch_frame", 2, 0, 1, 1, 0, 0, "e"});
        put("rotation_counter_display", {"stopwatch_frame", 2, 1, 1, 1, 5, 1, "w"});
        put("rotation_start_label", {"stopwatch_frame", 3, 0, 1, 1, 0, 0, "e"});
        put("rotation_start_time_display", {"stopwatch_frame", 3, 1, 1, 1, 5, 1, "w"});
        // Presets and tour.
        put("preset_dropdown", {"buttons_frame", 1, 0, 1, 1, 30, 10, "nsew"});
        put("add_preset_button", {"buttons_frame", 1, 1, 1, 1, 10, 10, "nsew"});
        put("clear_presets_button", {"buttons_frame", 3, 0, 1, 1, 10, 10, "ew"});
        put("goto_preset_button", {"buttons_frame", 3, 1, 1, 1, 10, 10, "ew"});
        put("add_to_rotation_button", {"buttons_frame", 5, 0, 1, 1, 10, 10, "ew"});
        put("stop_rotation_button", {"buttons_frame", 5, 1, 1, 1, 10, 10, "ew"});
        put("start_rotation_button", {"buttons_frame", 6, 0, 1, 1, 10, 10, "nsew"});
        put("resume_rotation_button", {"buttons_frame", 6, 1, 1, 1, 10, 10, "ew"});
        // Timelapse page. The two timelapse buttons and the movie button stand beside the hour
        // boxes instead of over them, so every widget can be seen and used.
        put("interval_label", {"timelapse_frame", 1, 0, 1, 1, 5, 5, ""});
        put("interval_entry", {"timelapse_frame", 1, 1, 1, 1, 5, 5, ""});
        put("save_path_label", {"timelapse_frame", 2, 0, 1, 1, 1, 1, ""});
        put("save_path_entry", {"timelapse_frame", 2, 1, 1, 1, 1, 1, ""});
        put("browse_button", {"timelapse_frame", 2, 2, 1, 1, 1, 1, ""});
        put("progress_label", {"timelapse_frame", 3, 0, 1, 1, 1, 1, "w"});
        put("progress_bar", {"timelapse_frame", 3, 1, 1, 1, 1, 1, "w"});
        put("local_radio", {"timelapse_frame", 4, 0, 1, 1, 1, 1, ""});
        put("ftp_radio", {"timelapse_frame", 4, 1, 1, 1, 1, 1, ""});
        put("disk_ftp_radio", {"timelapse_frame", 4, 2, 2, 1, 1, 1, ""});
        put("start_hour_label", {"timelapse_frame", 6, 0, 1, 1, 1, 1, "w"});
        put("start_hour_combo", {"timelapse_frame", 6, 1, 1, 1, 1, 1, "w"});
        put("stop_timelapse_button", {"timelapse_frame", 6, 2, 1, 1, 5, 5, "ew"});
        put("create_movie_button", {"timelapse_frame", 6, 3, 1, 1, 5, 5, "w"});
        put("end_hour_label", {"timelapse_frame", 7, 0, 1, 1, 5, 5, "w"});
        put("end_hour_combo", {"timelapse_frame", 7, 1, 1, 1, 5, 5, "w"});
        // Covers columns 2 and 3, the width of the stop and movie buttons in row 6 above it.
        put("start_timelapse_button", {"timelapse_frame", 7, 2, 2, 1, 5, 5, "ew"});
        put("days_frame", {"timelapse_frame", 8, 0, 7, 1, 5, 5, "ew"});
        put("filmy_label", {"timelapse_frame", 9, 1, 2, 1, 0, 0, "nsew"});
        put("filmy_frame", {"timelapse_frame", 11, 1, 2, 1, 1, 1, "ew"});
        put("start_recording_button", {"filmy_frame", 11, 2, 1, 1, 0, 0, ""});
        put("stop_recording_button", {"filmy_frame", 12, 2, 1, 1, 0, 0, ""});
        put("segment_duration_label", {"filmy_frame", 13, 2, 1, 1, 0, 0, ""});
        put("segment_duration_entry", {"filmy_frame", 13, 3, 1, 1, 0, 0, ""});
        // FTP settings.
        const char* ftp[][2] = {{"ftp_address_label", "ftp_address_entry"}, {"ftp_port_label", "ftp_port_entry"},
                                {"ftp_login_label", "ftp_login_entry"}, {"ftp_password_label", "ftp_password_entry"},
                                {"ftp_path_label", "ftp_path_entry"}};
        // The bound is the number of pairs in ftp, and the index doubles as the grid row: row 2
        // puts ftp_login_label at 2, 0 and ftp_login_entry at 2, 1. A further pair needs a higher
        // bound and a lower place for the test button.
        for (int row = 0; row < 5; ++row) {
            put(ftp[row][0], {"ftp_settings_frame", row, 0, 1, 1, 5, 5, ""});
            put(ftp[row][1], {"ftp_settings_frame", row, 1, 1, 1, 5, 5, ""});
        }
        // Row 5 is the first one free after the loop's rows 0 to 4.
        put("test_ftp_button", {"ftp_settings_frame", 5, 0, 2, 1, 5, 5, ""});
        return t;
    }();
    return table;
}

}  // namespace

// Returns a copy, so the caller can't alter the table. An unknown name gives nullopt rather than
// an error, and CameraApp::place then leaves that widget where it is.
std::optional<Cell> cell_of(std::string_view widget) {
    const auto it = cells().find(widget);
    if (it == cells().end()) return std::nullopt;
    return it->second;
}

// Frames and many of their children are both listed. A child hidden by name stays hidden when its
// frame is shown again, so a page that needs it must name it too: showing input_frame alone would
// leave ip_entry invisible. Names missing here, such as video_label and menu_frame, are untouched
// by a page switch. A new widget that belongs to one page only must be added here, or stand inside
// a frame that is, or it remains visible on the other pages.
const std::vector<std::string>& hide_set() {
    static const std::vector<std::string> names = {
        // connection panel
        "camera_dropdown_frame", "camera_dropdown", "scan_button", "input_frame", "ip_label", "ip_entry",
        "login_label", "login_entry", "password_label", "password_entry", "connect_button",
        // header
        "instructions_button", "language_dropdown",
        // PTZ
        "ptz_control_frame", "ptz_up_button", "ptz_down_button", "ptz_left_button", "ptz_right_button",
        "zoom_in_button", "zoom_out_button", "ptz_speed_label", "ptz_speed_slider",
        // presets and tour
        "stopwatch_frame", "buttons_frame", "preset_dropdown", "add_preset_button", "clear_presets_button",
        "goto_preset_button", "add_to_rotation_button", "start_rotation_button", "stop_rotation_button",
        "resume_rotation_button", "tour_photo_check",
        // timelapse
        "timelapse_frame", "interval_label", "interval_entry", "save_path_label", "browse_button", "local_radio",
        "ftp_radio", "start_timelapse_button", "stop_timelapse_button", "start_hour_label", "start_hour_combo",
        "end_hour_label", "end_hour_combo", "days_frame", "ftp_settings_frame",
        // video files
        "create_movie_button", "progress_label", "progress_bar", "start_recording_button", "stop_recording_button",
        "segment_duration_label", "segment_duration_entry"};
    return names;
}

// The first call builds the lists of all the pages, whichever page is asked for. pad has to come
// first, because the Main and Presets lists copy it while they are being built.
const std::vector<std::string>& page_widgets(Page page) {
    static const std::vector<std::string> pad = {"ptz_control_frame", "ptz_up_button",   "ptz_down_button",
                                                 "ptz_left_button",   "ptz_right_button", "zoom_in_button",
                                                 "zoom_out_button"};
    // 11 connection names, the 7 of pad and the stopwatch frame make 19. The labels inside
    // stopwatch_frame are not named, since the hide set doesn't name them either: they come and go
    // with their frame.
    static const std::vector<std::string> main_page = [] {
        std::vector<std::string> v = {"camera_dropdown_frame", "camera_dropdown", "scan_button", "input_frame",
                                      "ip_label", "ip_entry", "login_label", "login_entry", "password_label",
                                      "password_entry", "connect_button"};
        v.insert(v.end(), pad.begin(), pad.end());
        v.push_back("stopwatch_frame");
        return v;
    }();
    // The address, port, login, password and path fields of the FTP settings are left out for the
    // same reason: hiding or showing ftp_settings_frame carries them along.
    static const std::vector<std::string> timelapse_page = {
        "timelapse_frame", "interval_label", "interval_entry", "browse_button", "save_path_label",
        "save_path_entry", "start_timelapse_button", "stop_timelapse_button", "create_movie_button",
        "progress_label", "progress_bar", "start_hour_label", "days_frame", "start_hour_combo", "end_hour_label",
        "end_hour_combo", "local_radio", "ftp_radio", "disk_ftp_radio", "start_recording_button",
        "stop_recording_button", "segment_duration_label", "segment_duration_entry", "filmy_frame",
        "ftp_settings_frame"};
    // The pad and the stopwatch are also on the Main page. Going from one page to the other hides
    // them and shows them again, so they must be named in both lists.
    static const std::vector<std::string> presets_page = [] {
        std::vector<std::string> v = pad;
        v.insert(v.end(), {"ptz_speed_label", "ptz_speed_slider", "stopwatch_frame", "buttons_frame",
                           "preset_dropdown", "add_preset_button", "clear_presets_button", "goto_preset_button",
                           "add_to_rotation_button", "stop_rotation_button", "start_rotation_button",
                           "resume_rotation_button", "tour_photo_check"});
        return v;
    }();
    switch (page) {
    case Page::Main: return main_page;
    case Page::Timelapse: return timelapse_page;
    case Page::Presets: return presets_page;
    }
    // Each enumerator returns above, so only a value cast from outside the enum gets here. It is
    // given the Main page, which keeps the returned reference valid.
    return main_page;
}

// Both names are in the hide set and in no page's list, so show_page has to show them again after
// each switch.
const std::vector<std::string>& header_widgets() {
    static const std::vector<std::string> names = {"instructions_button", "language_dropdown"};
    return names;
}

}  // namespace kavrel::layout
