#pragma once
// `IndexPath` of tables and collections: a row (an item, in collections) within a section.
// Written in the platform's argument order: `IndexPath{row, section}`.

#include <compare>
#include <string>

namespace kestrova::platform {

struct IndexPath {
    int row = 0;
    int section = 0;

    int item() const { return row; }
    static IndexPath forRow(int row, int section) { return {row, section}; }
    static IndexPath forItem(int item, int section) { return {item, section}; }

    friend bool operator==(const IndexPath&, const IndexPath&) = default;
    // Ordered by section, then row.
    friend bool operator<(const IndexPath& a, const IndexPath& b) {
        return a.section != b.section ? a.section < b.section : a.row < b.row;
    }
    std::string description() const {
        return "[" + std::to_string(section) + ", " + std::to_string(row) + "]";
    }
};

}  // namespace kestrova::platform
