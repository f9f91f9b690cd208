# Writes OUTPUT, a C++ header holding each file of FILES (name=path) as a
# constexpr std::string_view of its exact bytes:
#   cmake -DOUTPUT=... -DFILES="kName=path;..." -P embed.cmake
set(body "// Made from the page's own files at build time: edit those.\n#pragma once\n\n#include <string_view>\n\nnamespace mw::tool {\n\n")
foreach(entry IN LISTS FILES)
  string(REPLACE "=" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 path)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" length)
  math(EXPR size "${length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND body "inline constexpr char ${name}Bytes[] = {${bytes}'\\0'};\n")
  string(APPEND body "inline constexpr std::string_view ${name}(${name}Bytes, ${size});\n\n")
endforeach()
string(APPEND body "}  // namespace mw::tool\n")
file(WRITE "${OUTPUT}.new" "${body}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
