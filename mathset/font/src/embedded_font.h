// The STIX Two Math bytes linked into the library at build time.
#pragma once

#include <cstdint>
#include <span>

namespace mathset {

std::span<const std::uint8_t> embedded_stix_two_math();

}  // namespace mathset
