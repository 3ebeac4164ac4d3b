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
# hex (two digits a byte) as a C array's initialiser.
function(c_bytes hex out)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  # Lines of a sensible length for the compiler's messages.
  string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n" bytes "${bytes}")
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()
# Each file also gzip-compressed, for a browser that accepts it. The
# stream's time stamp is made zero ("none"), so that the same file gives
# the same bytes at every build; its CRC-32 (the stream's last eight bytes
# but four) names the file's content in the validator.
set(gz_dir "${OUTPUT}.gz.d")
file(MAKE_DIRECTORY "${gz_dir}")
foreach(name ${files})
  set(path "${SOURCE_DIR}/web/${name}")
  set(hex "")
  set(gz_hex "")
  if(EXISTS "${path}")
    file(READ "${path}" hex HEX)
    file(ARCHIVE_CREATE OUTPUT "${gz_dir}/${name}.gz" PATHS "${path}" FORMAT raw COMPRESSION GZip
      COMPRESSION_LEVEL 9)
    file(READ "${gz_dir}/${name}.gz" gz_hex HEX)
    string(SUBSTRING "${gz_hex}" 0 8 head)
    string(SUBSTRING "${gz_hex}" 16 -1 after_time)
    string(CONCAT gz_hex "${head}" "00000000" "${after_time}")
  endif()
  string(LENGTH "${hex}" length)
  math(EXPR size "${length} / 2")
  string(LENGTH "${gz_hex}" gz_length)
  math(EXPR gz_size "${gz_length} / 2")
  set(crc "")
  if(gz_size GREATER 8)
    math(EXPR crc_at "${gz_length} - 16")
    string(SUBSTRING "${gz_hex}" ${crc_at} 8 crc)
  endif()
  c_bytes("${hex}" bytes)
  c_bytes("${gz_hex}" gz_bytes)
  string(APPEND text "const char file_${index}[] = {${bytes}'\\0'};\n")
  string(APPEND text "const char gz_${index}[] = {${gz_bytes}'\\0'};\n")
  string(APPEND entries "    {\"/${name}\", file_${index}, ${size}, gz_${index}, ${gz_size}, \"\\\"${crc}-${size}\\\"\"},\n")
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
