// Where every widget of the main window stands, and which page shows it. Widgets are
// named by their object names; a widget that does not exist (yet) is simply skipped by
// the code that applies these tables.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::layout {

enum class Page { Main, Timelapse, Presets };

// A grid cell: row, column, spans, free space around the widget (pixels, horizontal and
// vertical) and the sides it is stretched to ("nsew", "ew", "w", "" for centred).
struct Cell {
    std::string parent;  // "master" for the main window, else the frame's name
    int row = 0;
    int column = 0;
    int column_span = 1;
    int row_span = 1;
    int pad_x = 0;
    int pad_y = 0;
    std::string sticky;
};

// The cell of `widget`, or nothing for a widget placed otherwise.
std::optional<Cell> cell_of(std::string_view widget);

// Every widget a page switch takes off the window before showing its page.
const std::vector<std::string>& hide_set();

// The widgets a page shows, in the order it shows them.
const std::vector<std::string>& page_widgets(Page page);

// Shown on every page, whatever page is chosen: the header's help button and language
// selector (left out of every page, they could never be reached).
const std::vector<std::string>& header_widgets();

}  // namespace kavrel::layout
