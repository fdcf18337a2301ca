# discaro_test(NAME name SOURCES ... LIBS ...)
# One GoogleTest program per area; every test case is registered with CTest.
function(discaro_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${T_NAME}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
endfunction()

# Shared libraries export only what they mark; the kit's static parts stay hidden.
function(discaro_shared_library name)
  add_library(${name} SHARED ${ARGN})
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# Code names another target's headers by a qualified path ("Utility/LFile.h",
# "Base/WinTypes.h", "Pfsrc/SKThread.h", "ImageToolkit/TImage.h"): a target
# publishes the root its folder sits in, and sees its own folder unqualified.
function(discaro_include_root target)
  get_target_property(_type ${target} TYPE)
  set(_dir "${CMAKE_CURRENT_SOURCE_DIR}")
  if(_dir MATCHES "^${CMAKE_SOURCE_DIR}/(Source|Platform)/")
    set(_root "${CMAKE_SOURCE_DIR}/${CMAKE_MATCH_1}")
  elseif(_dir MATCHES "^${CMAKE_SOURCE_DIR}/SDK Source/Strandkit/")
    set(_root "${CMAKE_SOURCE_DIR}/SDK Source/Strandkit")
  else()
    set(_root "${CMAKE_SOURCE_DIR}")
  endif()
  if(_type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE "${_root}")
  else()
    target_include_directories(${target} PUBLIC "${_root}" PRIVATE "${_dir}")
  endif()
endfunction()
