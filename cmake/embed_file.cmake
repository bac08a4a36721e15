# Writes INPUT's bytes as a C++ array and a string_view named SYMBOL.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE "${OUTPUT}"
  "// Generated from ${INPUT}.\n#include <string_view>\nnamespace ${NAMESPACE} {\n"
  "static const char ${SYMBOL}_data[${size} + 1] = {${bytes} 0};\n"
  "extern const std::string_view ${SYMBOL}(${SYMBOL}_data, ${size});\n}\n")
