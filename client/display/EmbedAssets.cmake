# Writes a C++ source holding every file under ASSET_DIR as a byte array, with the lookup
# table behind quillo::assets::find(). Run as: cmake -DASSET_DIR=… -DOUTPUT=… -P EmbedAssets.cmake
file(GLOB_RECURSE files RELATIVE ${ASSET_DIR} ${ASSET_DIR}/*)
list(SORT files)
set(arrays "")
set(table "")
set(index 0)
foreach(path ${files})
  file(READ ${ASSET_DIR}/${path} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # A trailing zero keeps empty files legal C++ and text assets usable as C strings.
  string(APPEND arrays "const unsigned char asset${index}[] = {${bytes}0x00};\n")
  string(APPEND table "    { \"${path}\", asset${index}, ${size} },\n")
  math(EXPR index "${index} + 1")
endforeach()
if(index EQUAL 0)
  set(table "    { \"\", nullptr, 0 },\n")
endif()
file(WRITE ${OUTPUT}.tmp "// Generated from assets/ by EmbedAssets.cmake; do not edit.
#include \"display/EmbeddedAssets.h\"

namespace quillo::assets::embedded {
namespace {
${arrays}} // namespace

const Entry table[] = {
${table}};
const std::size_t count = ${index};

} // namespace quillo::assets::embedded
")
# Rewrite only on change, so that an unchanged asset set does not rebuild the library.
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUTPUT}.tmp ${OUTPUT})
file(REMOVE ${OUTPUT}.tmp)
