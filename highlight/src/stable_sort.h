// A stable sort that needs no temporary buffer from the standard library (whose buffer helper is
// deprecated in C++23 and refused by some compilers as such): positions are sorted, ties kept in
// their first order, then the items are moved into that order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <utility>
#include <vector>

namespace highlight {

template <class T, class Less>
void stable_sort(std::vector<T>& items, Less less) {
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (less(items[a], items[b])) {
            return true;
        }
        if (less(items[b], items[a])) {
            return false;
        }
        return a < b;
    });
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (const std::size_t at : order) {
        sorted.push_back(std::move(items[at]));
    }
    items = std::move(sorted);
}

}  // namespace highlight
