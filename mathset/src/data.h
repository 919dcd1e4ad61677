// The tables compiled into the library (see data/ and cmake/embed.cmake).
#pragma once

#include <cstddef>
#include <string_view>

namespace mathset::data {

extern const unsigned char symbols_tsv[];
extern const std::size_t symbols_tsv_size;
extern const unsigned char dvipsnames_tsv[];
extern const std::size_t dvipsnames_tsv_size;

inline std::string_view symbols_text() {
    return {reinterpret_cast<const char*>(symbols_tsv), symbols_tsv_size};
}
inline std::string_view dvipsnames_text() {
    return {reinterpret_cast<const char*>(dvipsnames_tsv), dvipsnames_tsv_size};
}

}  // namespace mathset::data
