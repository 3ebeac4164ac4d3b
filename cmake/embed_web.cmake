# The page's files as byte arrays in the binary, so that the page needs
# nothing beside the program:
#   cmake -DSOURCE_DIR=<project> -DOUTPUT=<file.cpp> -P cmake/embed_web.cmake
# Run at every build; the output is rewritten only when a file changed, so
# an unchanged page compiles nothing. A file not written yet is served
# empty.
set(files index.html app.js style.css)
set(text "// Made by cmake/embed_web.cmake from web/: do not edit.\n#include \"page/web_page.h\"\n\nnamespace page {\n\nnamespace {\n\n")
set(index 0)
set(entries "")
foreach(name ${files})
  set(path "${SOURCE_DIR}/web/${name}")
  set(hex "")
  if(EXISTS "${path}")
    file(READ "${path}" hex HEX)
  endif()
  string(LENGTH "${hex}" length)
  math(EXPR size "${length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  # Lines of a sensible length for the compiler's messages.
  string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n" bytes "${bytes}")
  string(APPEND text "const char file_${index}[] = {${bytes}'\\0'};\n")
  string(APPEND entries "    {\"/${name}\", file_${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND text "\n}  // namespace\n\nconst page_file PAGE_FILES[] = {\n${entries}};\nconst int PAGE_FILE_COUNT = ${index};\n\n}  // namespace page\n")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
