# discaro_test(NAME name SOURCES ... LIBS ... [LABELS label...] [LOCKS resource...] [HIDDEN] [SERIAL])
# One GoogleTest program per area; every test case is registered with CTest.
# HIDDEN: the test classes derive from classes of a hidden static kit.
# SERIAL: the cases run with no other test beside them (a real-time capture
# whose frames must be taken when due).
# LABELS: `tsan` marks the programs whose threads matter most (`ctest -L tsan`
# runs just them; `make test-tsan` runs every test).
function(discaro_test)
  cmake_parse_arguments(T "HIDDEN;SERIAL" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;LOCKS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES DISCARO_TEST ON)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  if(T_HIDDEN)
    set_target_properties(${T_NAME} PROPERTIES CXX_VISIBILITY_PRESET hidden)
  endif()
  # A test case whose process also makes a run's shared media may ask more.
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # A thread-checked build runs several times slower, the tools that make a
  # run's media included: the time-out stays a hang detector there too.
  if(DISCARO_TSAN)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 4")
  endif()
  set(_props TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(APPEND _props LABELS "${T_LABELS}")
  endif()
  if(T_SERIAL)
    list(APPEND _props RUN_SERIAL TRUE)
  endif()
  # Tests holding one machine-wide resource (LOCKS names it) never run at once.
  if(T_LOCKS)
    list(APPEND _props RESOURCE_LOCK "${T_LOCKS}")
  endif()
  # Reports that are known not to be races, each with its reason; a program
  # whose output a test reads prints no statistics of them. Appended to the
  # caller's options, so that `make test-tsan` can send the reports of every
  # process (the programs a test starts with their output discarded
  # included) to files of its own.
  if(DISCARO_TSAN)
    list(APPEND _props ENVIRONMENT_MODIFICATION
      "TSAN_OPTIONS=string_append::suppressions=${CMAKE_SOURCE_DIR}/cmake/tsan-suppressions.txt")
  endif()
  if(DISCARO_SANITIZE)
    list(APPEND _props ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan-suppressions.txt:print_suppressions=0")
  endif()
  gtest_discover_tests(${T_NAME}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${_props})
endfunction()

# discaro_library(NAME name SHARED|STATIC|MODULE|OBJECT|INTERFACE SOURCES ...
#                 [VISIBLE] [PUBLIC libs...] [PRIVATE libs...])
# The one way a library is made. Symbols are hidden unless marked for export
# (VISIBLE keeps them all visible: kits and test support whose statics one
# shared library hands to another); static parts are PIC so they can be
# compiled into shared modules; headers are published under the target's
# include root (see discaro_include_root).
function(discaro_library)
  cmake_parse_arguments(L "SHARED;STATIC;MODULE;OBJECT;INTERFACE;VISIBLE" "NAME" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  if(L_INTERFACE)
    add_library(${L_NAME} INTERFACE)
    discaro_include_root(${L_NAME})
    if(L_PUBLIC)
      target_link_libraries(${L_NAME} INTERFACE ${L_PUBLIC})
    endif()
    return()
  elseif(L_SHARED)
    add_library(${L_NAME} SHARED ${L_SOURCES})
  elseif(L_MODULE)
    # Plug-ins keep the file names their loaders ask for and find their
    # neighbours in their own folder.
    add_library(${L_NAME} MODULE ${L_SOURCES})
    set_target_properties(${L_NAME} PROPERTIES PREFIX "" INSTALL_RPATH "$ORIGIN")
  elseif(L_OBJECT)
    add_library(${L_NAME} OBJECT ${L_SOURCES})
  else()
    add_library(${L_NAME} STATIC ${L_SOURCES})
  endif()
  set_target_properties(${L_NAME} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  if(NOT L_VISIBLE)
    set_target_properties(${L_NAME} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  endif()
  discaro_include_root(${L_NAME})
  if(L_PUBLIC)
    target_link_libraries(${L_NAME} PUBLIC ${L_PUBLIC})
  endif()
  if(L_PRIVATE)
    target_link_libraries(${L_NAME} PRIVATE ${L_PRIVATE})
  endif()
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

# discaro_com_server(target): an in-process component server that `make seed`
# registers into the machine hive (scripts/register-servers.sh reads
# the list <build>/com-servers.txt written when the build is generated).
# A program (a local server) is listed as "local:<path>" and registered by
# running it with -RegServer.
function(discaro_com_server target)
  set_property(GLOBAL APPEND PROPERTY DISCARO_COM_SERVER_TARGETS ${target})
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "EXECUTABLE")
    set_property(GLOBAL APPEND PROPERTY DISCARO_COM_SERVERS "local:$<TARGET_FILE:${target}>")
  else()
    set_property(GLOBAL APPEND PROPERTY DISCARO_COM_SERVERS "$<TARGET_FILE:${target}>")
  endif()
endfunction()

function(discaro_write_com_server_list)
  get_property(_servers GLOBAL PROPERTY DISCARO_COM_SERVERS)
  list(JOIN _servers "\n" _content)
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/com-servers.txt" CONTENT "${_content}\n")
endfunction()

# discaro_private_headers(header...): headers of the calling folder that no
# other folder may include (beside every *Internal.h); checked by the
# IncludeRules test.
function(discaro_private_headers)
  foreach(_h IN LISTS ARGN)
    file(RELATIVE_PATH _rel "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/${_h}")
    set_property(GLOBAL APPEND PROPERTY DISCARO_PRIVATE_HEADERS "${_rel}")
  endforeach()
endfunction()

# discaro_interface_only(provider pattern): the calling folder's own code
# (not its tests) includes from the provider folder (Source/Keelform, say)
# only headers whose names match the pattern; checked by IncludeRules.
function(discaro_interface_only provider pattern)
  file(RELATIVE_PATH _rel "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  set_property(GLOBAL APPEND PROPERTY DISCARO_INTERFACE_ONLY "${_rel}|${provider}|${pattern}")
endfunction()

# The command that runs a test under an X server of its own:
#   ${DISCARO_X_RUN} WIDTHxHEIGHTxDEPTH COMMAND [ARG...]
# Each server takes a free display itself (Platform/User/testing/x-run.sh),
# so X tests run beside each other. Empty without Xvfb.
find_program(DISCARO_XVFB Xvfb)
if(DISCARO_XVFB)
  set(DISCARO_X_RUN sh ${CMAKE_SOURCE_DIR}/Platform/User/testing/x-run.sh)
else()
  set(DISCARO_X_RUN "")
endif()
