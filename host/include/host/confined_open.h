// Opening a file below a folder so that no symbolic link, and no swap of one, can lead out of it.
#pragma once

#include <expected>
#include <string>

namespace tavi {

enum class ConfinedWalk {
    kernel,      // openat2 with the kernel's confinement, falling back to the walk where it is missing
    components,  // one component at a time, each opened without following links
};

// Opens `relative` read-only below the folder `folder`. `relative` is a path as a symbolic-link-free
// resolution of the folder's file gave it: names separated by "/", no ".", "..", empty names or links.
// A link met on the way, present now though absent when the path was resolved, fails the open (ELOOP
// or EXDEV), as does anything that would leave the folder. The descriptor belongs to the caller; an
// error is an errno value.
std::expected<int, int> openConfined(const std::string& folder, const std::string& relative,
                                     ConfinedWalk walk = ConfinedWalk::kernel);

}  // namespace tavi
