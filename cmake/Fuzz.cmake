# discaro_fuzz_target(NAME name SOURCES ... [LIBS ...] CORPUS dir)
# A fuzz target is a source defining
#   extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
# that feeds the bytes to one parser of outside input and aborts when a
# property of the result does not hold. Two programs are made of it:
#   <name>-regression, always: a small main feeds it every file of the
#     corpus, registered as the CTest test <name>.corpus (label `fuzz`), so
#     that `make test` replays the corpus in seconds with any compiler;
#   <name>, with DISCARO_FUZZ (clang only, `make fuzz`): the libFuzzer
#     program, run by hand, e.g.
#     build-fuzz/bin/<name> -max_total_time=300 <corpus dir>
# Keep corpus files small (a few KiB) and add any input that once failed.
option(DISCARO_FUZZ "Build the fuzz targets with libFuzzer, under ASan and UBSan (clang only)" OFF)
set(DISCARO_FUZZ_SECONDS 5 CACHE STRING "How long each fuzz target runs in `make fuzz-smoke`")
if(DISCARO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "DISCARO_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  # Everything is instrumented for coverage, so the fuzzer sees into the
  # libraries as well as into the target.
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_custom_target(fuzz)
endif()

function(discaro_fuzz_target)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS;DEFINITIONS;DEPENDS" ${ARGN})
  get_filename_component(_corpus "${F_CORPUS}" ABSOLUTE)
  add_executable(${F_NAME}-regression ${F_SOURCES} "${CMAKE_SOURCE_DIR}/Platform/Base/testing/FuzzRegressionMain.cpp")
  target_link_libraries(${F_NAME}-regression PRIVATE ${F_LIBS})
  add_test(NAME ${F_NAME}.corpus COMMAND ${F_NAME}-regression "${_corpus}")
  set_tests_properties(${F_NAME}.corpus PROPERTIES LABELS fuzz TIMEOUT 120)
  set(_targets ${F_NAME}-regression)
  if(DISCARO_FUZZ)
    add_executable(${F_NAME} ${F_SOURCES})
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${F_NAME} PROPERTIES DISCARO_FUZZER ON)
    # A short run over the corpus (`make fuzz-smoke`, part of `make test`):
    # new inputs go to a folder of the build, never into the corpus. The
    # seed is fixed so that a run repeats what the last one tried (a slower
    # machine tries a prefix of it): a finding is reproducible, not chance.
    set(_work "${CMAKE_BINARY_DIR}/fuzz-work/${F_NAME}")
    file(MAKE_DIRECTORY "${_work}")
    add_test(NAME ${F_NAME}.smoke
      COMMAND ${F_NAME} -seed=1 -max_total_time=${DISCARO_FUZZ_SECONDS} -timeout=20 -rss_limit_mb=3072
        -artifact_prefix=${_work}/ "${_work}" "${_corpus}")
    # A static library in the program and in a module it loads is one
    # definition twice: reported only when the two differ in size.
    set_tests_properties(${F_NAME}.smoke PROPERTIES LABELS fuzz-smoke TIMEOUT 300
      ENVIRONMENT "ASAN_OPTIONS=detect_odr_violation=1")
    add_dependencies(fuzz ${F_NAME})
    list(APPEND _targets ${F_NAME})
  endif()
  foreach(_t IN LISTS _targets)
    if(F_DEFINITIONS)
      target_compile_definitions(${_t} PRIVATE ${F_DEFINITIONS})
    endif()
    if(F_DEPENDS)
      add_dependencies(${_t} ${F_DEPENDS})
    endif()
  endforeach()
endfunction()
