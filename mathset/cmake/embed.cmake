# Writes a C++ source that holds the bytes of INPUT as the array mathset::data::${NAME}.
#   cmake -DINPUT=file -DOUTPUT=file.cpp -DNAME=symbol -P embed.cmake
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp
  "// Generated from ${INPUT}; do not edit.\n#include <cstddef>\nnamespace mathset::data {\n"
  "extern const unsigned char ${NAME}[] = {\n${bytes}0x00};\n"
  "extern const std::size_t ${NAME}_size = ${size};\n}  // namespace mathset::data\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
