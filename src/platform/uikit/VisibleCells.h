/*
 * Lookups over an ordered map from index path to cell, shared by table and collection views. The
 * functions only read the map they are given; the list that owns it keeps it up to date.
 */
#pragma once
// The on-screen cells of a table or collection view, by index path, and the questions both lists
// answer about them.

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/uikit/IndexPath.h"

namespace platform {

template <class Cell>
using VisibleCells = std::map<IndexPath, std::shared_ptr<Cell>>;

template <class Cell>
std::shared_ptr<Cell> visibleCell(const VisibleCells<Cell>& visible, const IndexPath& at) {
    auto it = visible.find(at);
    return it == visible.end() ? nullptr : it->second;
}

// Follows the map's key order, so entry n here belongs to entry n of visibleIndexPaths.
template <class Cell>
std::vector<std::shared_ptr<Cell>> visibleCellList(const VisibleCells<Cell>& visible) {
    std::vector<std::shared_ptr<Cell>> out;
    for (const auto& [ip, cell] : visible) out.push_back(cell);
    return out;
}

template <class Cell>
std::vector<IndexPath> visibleIndexPaths(const VisibleCells<Cell>& visible) {
    std::vector<IndexPath> out;
    for (const auto& [ip, cell] : visible) out.push_back(ip);
    return out;
}

// Searches by the cell's identity, one entry after another; none when the cell is not on screen.
template <class Cell>
std::optional<IndexPath> visibleIndexPath(const VisibleCells<Cell>& visible, const Cell* forCell) {
    for (const auto& [ip, cell] : visible)
        if (cell.get() == forCell) return ip;
    return std::nullopt;
}

}  // namespace platform
