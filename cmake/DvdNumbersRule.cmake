# Checks that the numbers of MPEG program streams and DVD-Video have one
# home, Platform/Base/DvdNumbers.h (run by CTest as DvdNumbersHome): code
# outside it, its tests, test support, fuzz targets and benches never
# spells the pack size (2048), the clocks (90000, 27000000), the DVD mux
# rate (25200) or the start codes and stream ids 0xBA..0xBF as literals,
# nor defines them again under a name of its own. A line whose 2048 is no
# DVD number (a font's design units, a bitmap flag) says so in a comment
# naming "not a DVD number".
# Invoked as: cmake -DSOURCE_DIR=... -P DvdNumbersRule.cmake
cmake_minimum_required(VERSION 3.25)

file(GLOB_RECURSE _files LIST_DIRECTORIES false
  "${SOURCE_DIR}/Source/*.h" "${SOURCE_DIR}/Source/*.cpp"
  "${SOURCE_DIR}/Platform/*.h" "${SOURCE_DIR}/Platform/*.cpp"
  "${SOURCE_DIR}/SDK Source/*.h" "${SOURCE_DIR}/SDK Source/*.cpp"
  "${SOURCE_DIR}/ImageToolkit/*.h" "${SOURCE_DIR}/ImageToolkit/*.cpp")

set(_number "(2048|90000|27000000|25200|0x[Bb][AaBbDdEeFf]|0x1[Bb][AaBbDdEeFf]|0x000001[Bb][AaBbDdEeFf])")
set(_faults "")
foreach(_file IN LISTS _files)
  file(RELATIVE_PATH _rel "${SOURCE_DIR}" "${_file}")
  if(_rel MATCHES "/(tests|testing|fuzz|bench)/" OR _rel STREQUAL "Platform/Base/DvdNumbers.h")
    continue()
  endif()
  file(READ "${_file}" _text)
  # Lines that say their number is another, comments and texts are no code.
  string(REGEX REPLACE "[^\n]*not a DVD number[^\n]*" "" _text "${_text}")
  string(REGEX REPLACE "//[^\n]*" "" _text "${_text}")
  string(REGEX REPLACE "\"([^\"\\\\\n]|\\\\.)*\"" "\"\"" _text "${_text}")
  string(REGEX MATCHALL "[^0-9A-Za-z_]${_number}[^0-9A-Za-z_]" _hits "${_text}")
  if(_hits)
    set(_found "")
    foreach(_hit IN LISTS _hits)
      string(REGEX MATCH "${_number}" _hit "${_hit}")
      list(APPEND _found "${_hit}")
    endforeach()
    list(REMOVE_DUPLICATES _found)
    list(JOIN _found " " _found)
    list(APPEND _faults "${_rel}: ${_found}")
  endif()
endforeach()

if(_faults)
  list(JOIN _faults "\n" _text)
  message(FATAL_ERROR "DVD numbers spelled outside Base/DvdNumbers.h (use its names):\n${_text}")
endif()
message(STATUS "Every DVD number has its one home.")
