/*
 * Keeps the list in a vector and moves the selected index along with inserts and removals, so that
 * it stays on the same row. Jumping to the first or last row restarts the count of lines moved
 * down. The state is public, so a test can read it directly.
 */
#pragma once

#include <string>
#include <vector>

#include "monitor/TextInIntake.h"

namespace monitor::testing {

// A plain list for the text-in intake: its rows, one selected row, where it was last scrolled
// and how many lines down it moved since.
class TextInRows final : public ITextInList {
public:
    enum class Scroll { none, top, bottom };

    int count() const override { return static_cast<int>(rows.size()); }
    void insert(int index, std::string_view text) override {
        // An index past the end appends; a negative one becomes huge in the cast and appends too.
        const auto at = std::min<std::size_t>(static_cast<std::size_t>(index), rows.size());
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), std::string(text));
        // With row 2 selected, inserting at 2 selects 3; no selection (-1) stays.
        if (selected >= static_cast<int>(at)) {
            ++selected;
        }
    }
    void remove(int index) override {
        // Unlike insert, this needs the index of an existing row.
        rows.erase(rows.begin() + index);
        if (selected == index) {
            selected = -1;
        } else if (selected > index) {
            --selected;
        }
    }
    void removeAll() override {
        rows.clear();
        selected = -1;
    }
    int lastSelected() const override { return selected; }
    void unselectAll() override { selected = -1; }
    void showLastRow() override {
        scroll = Scroll::bottom;
        linesDown = 0;
    }
    void showFirstRow() override {
        scroll = Scroll::top;
        linesDown = 0;
    }
    void scrollOneRowDown() override { ++linesDown; }
    void setWide(bool isWide) override { wide = isWide; }

    std::vector<std::string> rows;
    int selected = -1;
    Scroll scroll = Scroll::none;
    int linesDown = 0;
    bool wide = false;
};

}  // namespace monitor::testing
