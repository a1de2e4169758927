# Script mode: writes OUTPUT, a C++ source holding the bytes of INPUT as SYMBOL.
file(READ ${INPUT} hex HEX)
file(SIZE ${INPUT} size)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
if(TEXT)
  set(bytes "${bytes}0x00,")
endif()
if(size EQUAL 0 AND NOT TEXT)
  set(bytes "0x00,")
endif()
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; do not edit.\n"
  "#include <cstdint>\n"
  "extern const unsigned char ${SYMBOL}[];\n"
  "extern const int32_t ${SYMBOL}_size;\n"
  "alignas(4) const unsigned char ${SYMBOL}[] = {\n${bytes}\n};\n"
  "const int32_t ${SYMBOL}_size = ${size};\n")
