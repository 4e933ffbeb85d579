/*
 * Builds the text lines of the history table. LayOut picks the columns and widths once, from the
 * longest lengths it is given; HeaderLine and RowLine then pass titles or cells to the same Line,
 * so a header and its rows line up as long as they share one TableLayout. Its columns and widths
 * must stay parallel, since Line looks up a cell's width by position.
 */
#include "record/history_table.h"

#include <algorithm>

#include "shell/terminal/terminal_text.h"
#include "shell/text/encoding.h"

namespace record {

namespace {

constexpr int kGap = 2;
// Below this the cut columns say too little to be worth their space.
constexpr int kLeastCut = 4;

std::string Title(ColumnId id) {
    return shell::WideToMbyte(shell::PickText(Column(id).title));
}

std::string Line(const TableLayout& layout, const std::vector<std::string>& cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (layout.tabs) {
            line += (i ? "\t" : "") + cells[i];
            continue;
        }
        if (i > 0) {
            line += std::string(kGap, ' ');
        }
        const int width = layout.widths[i];
        const std::string cell = CutTo(cells[i], width);
        line += cell;
        // The last cell gets no padding. CutTo has already kept the cell within its width, so the
        // number of spaces cannot be negative.
        if (i + 1 < cells.size()) {
            line += std::string(static_cast<std::size_t>(width - DisplayWidth(cell)), ' ');
        }
    }
    // A whole cell longer than its maximum (escapes widen it) still keeps the line in bounds.
    if (layout.lineWidth > 0 && DisplayWidth(line) > layout.lineWidth) {
        line = CutTo(line, layout.lineWidth);
    }
    while (!layout.tabs && !line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    return line;
}

}  // namespace

int DisplayWidth(std::string_view text) {
    int width = 0;
    for (const char c : text) {
        // A byte of the form 10xxxxxx continues a character and adds 0, other bytes add 1: "č",
        // bytes C4 8D, counts as 1.
        width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    return width;
}

std::string CutTo(std::string_view text, int width) {
    if (DisplayWidth(text) <= width) {
        return std::string(text);
    }
    if (width <= 0) {
        return {};
    }
    std::string cut;
    int taken = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        // Stops at the first byte of character number `width` and leaves that place to the "…":
        // "abcdefg" at width 5 becomes "abcd…". Continuation bytes are copied uncounted, so a
        // character is not split.
        if (starts && ++taken == width) {
            break;
        }
        cut.push_back(text[i]);
    }
    return cut + "\xE2\x80\xA6";
}

TableLayout LayOut(std::optional<int> terminalWidth, bool wide, bool expiring,
                   const std::vector<int64_t>& maxLengths) {
    TableLayout layout;
    layout.tabs = !terminalWidth;
    struct Candidate {
        ColumnId id;
        Fit fit;
        int width;
    };
    std::vector<Candidate> all;
    const auto columns = HistoryColumns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].id == ColumnId::DaysLeft && !expiring) {
            continue;
        }
        // A missing length counts as 0, which leaves the title to set the width. The cap of 1 <<
        // 20 keeps the cast to int in range.
        const int64_t longest = i < maxLengths.size() ? maxLengths[i] : 0;
        const int width = std::max(DisplayWidth(Title(columns[i].id)),
                                   static_cast<int>(std::min<int64_t>(longest, 1 << 20)));
        all.push_back({columns[i].id, columns[i].fit, width});
    }
    // lineWidth stays 0 on this path, so Line sets no bound, and columns of every fit are listed.
    if (layout.tabs || wide) {
        for (const Candidate& c : all) {
            layout.columns.push_back(c.id);
            layout.widths.push_back(c.width);
        }
        return layout;
    }
    // At least 1, because a lineWidth of 0 would mean no bound.
    layout.lineWidth = std::max(*terminalWidth, 1);
    int whole = 0;
    int cutWanted = 0;
    for (const Candidate& c : all) {
        whole += c.fit == Fit::Whole ? c.width + kGap : 0;
        cutWanted += c.fit == Fit::Cut ? c.width + kGap : 0;
    }
    // What the cut columns may take; an optional column comes in only when they stay whole.
    int room = layout.lineWidth - whole + kGap;
    std::vector<bool> shown(all.size(), false);
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].fit == Fit::Whole) {
            // Tried in column order: an optional column that is too wide is passed over, and a
            // narrower one after it may still come in.
            shown[i] = true;
        } else if (all[i].fit == Fit::Optional && room - (all[i].width + kGap) >= cutWanted) {
            shown[i] = true;
            room -= all[i].width + kGap;
        }
    }
    // The cut columns share the room left: the first ("what") a third or what the later ones
    // leave, the last the rest.
    std::vector<std::size_t> cut;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].fit == Fit::Cut) {
            cut.push_back(i);
        }
    }
    // Example: 80 characters and two whole columns of 10 give room = 80 - 24 + 2 = 58. Of two cut
    // columns wanting 40 and 60, the first gets min(max(56 / 3, 56 - 62), 56 - 6) = 18, room falls
    // to 38, and the last gets 36. With three gaps that makes 80.
    for (std::size_t k = 0; k < cut.size(); ++k) {
        Candidate& c = all[cut[k]];
        const bool last = k + 1 == cut.size();
        const int available = room - kGap;
        // Leaves out this cut column and the ones after it.
        if (available < kLeastCut) {
            break;
        }
        int laterWanted = 0;
        for (std::size_t l = k + 1; l < cut.size(); ++l) {
            laterWanted += all[cut[l]].width + kGap;
        }
        const int later = static_cast<int>(cut.size() - k - 1);
        // The second bound holds back the least width and a gap for each later cut column.
        const int share = std::min(std::max(available / 3, available - laterWanted),
                                   available - later * (kLeastCut + kGap));
        c.width = std::min(c.width, last ? available : std::max(kLeastCut, share));
        shown[cut[k]] = true;
        room -= c.width + kGap;
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (shown[i]) {
            layout.columns.push_back(all[i].id);
            layout.widths.push_back(all[i].width);
        }
    }
    return layout;
}

std::string HeaderLine(const TableLayout& layout) {
    std::vector<std::string> cells;
    for (const ColumnId id : layout.columns) {
        cells.push_back(Title(id));
    }
    return Line(layout, cells);
}

std::string RowLine(const TableLayout& layout, const ListedRow& row) {
    std::vector<std::string> cells;
    for (const ColumnId id : layout.columns) {
        // Escaped before Line measures it, so cutting and padding count the characters that are
        // printed.
        cells.push_back(shell::ShowControlCharacters(CellText(id, row)));
    }
    return Line(layout, cells);
}

}  // namespace record
