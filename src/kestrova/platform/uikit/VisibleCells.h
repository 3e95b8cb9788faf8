#pragma once
// The cells of a table or collection view: the classes registered by reuse identifier, the cells
// put aside for reuse, and the cells on screen by index path. Both lists keep their cells here and
// differ only in how they lay out their items and whom they ask for cells.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kestrova/platform/uikit/Geometry.h"
#include "kestrova/platform/uikit/IndexPath.h"

namespace kestrova::platform {

// The identifier a cell is put aside under: none for a cell made without one.
inline const std::string* reuseKey(const std::optional<std::string>& identifier) {
    return identifier ? &*identifier : nullptr;
}
inline const std::string* reuseKey(const std::string& identifier) {
    return identifier.empty() ? nullptr : &identifier;
}

template <class Cell>
class VisibleCells {
public:
    // Makes a new cell of a registered class for an identifier, at a frame.
    using Factory = std::function<std::shared_ptr<Cell>(const std::string& reuseIdentifier,
                                                        const CGRect& frame)>;

    void registerFactory(const std::string& reuseIdentifier, Factory factory) {
        factories_[reuseIdentifier] = std::move(factory);
    }

    // A cell put aside under the identifier (after `prepareForReuse`), else a new one of the class
    // registered for it at `frame`. Nothing registered is a programming error (std::logic_error).
    std::shared_ptr<Cell> dequeue(const std::string& reuseIdentifier, const CGRect& frame) {
        auto factory = factories_.find(reuseIdentifier);
        if (factory == factories_.end())
            throw std::logic_error("unable to dequeue a cell with identifier \"" + reuseIdentifier +
                                   "\": register a cell class for it first");
        if (auto cell = takePutAside(reuseIdentifier)) return cell;
        return factory->second(reuseIdentifier, frame);
    }

    // A cell put aside under the identifier (after `prepareForReuse`), or none.
    std::shared_ptr<Cell> takePutAside(const std::string& reuseIdentifier) {
        auto it = reusable_.find(reuseIdentifier);
        if (it == reusable_.end() || it->second.empty()) return nullptr;
        auto cell = it->second.back();
        it->second.pop_back();
        cell->prepareForReuse();
        return cell;
    }

    // Takes the cell off screen and keeps it for reuse under its identifier (if it has one).
    void putAside(const std::shared_ptr<Cell>& cell) {
        if (!cell) return;
        cell->removeFromSuperview();
        if (const std::string* key = reuseKey(cell->reuseIdentifier()))
            reusable_[*key].push_back(cell);
    }

    // Every cell on screen goes aside (a reload).
    void putAsideAll() {
        auto shown = std::move(visible_);
        visible_.clear();
        for (const auto& [ip, cell] : shown) putAside(cell);
    }

    // Puts aside the cells of the given items that are on screen.
    void putAside(const std::vector<IndexPath>& items) {
        for (const auto& ip : items) {
            auto it = visible_.find(ip);
            if (it == visible_.end()) continue;
            putAside(it->second);
            visible_.erase(it);
        }
    }

    // Shows exactly the `wanted` items in `container` at their frames: cells of items that left go
    // aside, items already shown keep their cells, and a newly shown item gets the cell `make`
    // returns (none: the item stays empty); `shown` is then told of each new cell.
    template <class Container, class Make, class Shown>
    void show(const std::map<IndexPath, CGRect>& wanted, Container& container, Make&& make,
              Shown&& shown) {
        for (auto it = visible_.begin(); it != visible_.end();) {
            if (!wanted.count(it->first)) {
                putAside(it->second);
                it = visible_.erase(it);
            } else {
                ++it;
            }
        }
        for (const auto& [ip, frame] : wanted) {
            std::shared_ptr<Cell> cell = at(ip);
            const bool fresh = !cell;
            if (fresh) {
                cell = make(ip, frame);
                if (!cell) continue;
                visible_[ip] = cell;
            }
            cell->setFrame(frame);
            if (cell->superviewPointer() != &container) container.addSubview(cell);
            if (fresh) shown(*cell, ip);
        }
    }

    // After items were taken out: the cells of `removed` items go aside, each other cell moves to
    // `moved(indexPath)`.
    template <class Removed, class Move>
    void renumber(Removed&& removed, Move&& moved) {
        std::map<IndexPath, std::shared_ptr<Cell>> kept;
        for (const auto& [ip, cell] : visible_) {
            if (removed(ip))
                putAside(cell);
            else
                kept[moved(ip)] = cell;
        }
        visible_ = std::move(kept);
    }

    std::shared_ptr<Cell> at(const IndexPath& indexPath) const {
        auto it = visible_.find(indexPath);
        return it == visible_.end() ? nullptr : it->second;
    }

    std::vector<std::shared_ptr<Cell>> cells() const {
        std::vector<std::shared_ptr<Cell>> out;
        for (const auto& [ip, cell] : visible_) out.push_back(cell);
        return out;
    }

    std::vector<IndexPath> indexPaths() const {
        std::vector<IndexPath> out;
        for (const auto& [ip, cell] : visible_) out.push_back(ip);
        return out;
    }

    std::optional<IndexPath> indexPath(const Cell* forCell) const {
        for (const auto& [ip, cell] : visible_)
            if (cell.get() == forCell) return ip;
        return std::nullopt;
    }

private:
    std::map<std::string, Factory> factories_;
    std::map<std::string, std::vector<std::shared_ptr<Cell>>> reusable_;
    std::map<IndexPath, std::shared_ptr<Cell>> visible_;
};

}  // namespace kestrova::platform
