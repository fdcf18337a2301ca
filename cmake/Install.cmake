# `cmake --install build --prefix P` lays the suite out as the build does:
# programs and resource bundles in P/bin, libraries and modules in P/lib,
# themes and menu data in P/share/discaro. Programs find their libraries by
# a run path relative to their own folder ($ORIGIN/../lib), modules theirs in
# their own folder, and plug-ins and resource bundles are looked for beside
# the program, so the tree works wherever it is put. P/share/discaro/setup.sh
# writes the settings store's installation values and registers the
# component servers of that tree.

# Test programs, their helpers and modules, fuzzers and benchmarks stay in
# the build, as do the road's tools made over test support (discaro-project,
# discaro-convman).
set(DISCARO_NOT_INSTALLED_PATTERN
  "([Bb]ench|[Bb]enchmark|Tests|-regression)$|[Tt]est|^assemblo-stop-peer$|^discaro-ipcpeer$|^discaro-upnp-fake$|^discaro-title-dvdml$|^discaro-project$|^discaro-convman$|^kit-probe$|^glimvue-preload$|^StrandkitModule|^fuzz-")

function(discaro_install_everything)
  discaro_collect_targets("${CMAKE_SOURCE_DIR}" _all)
  set(_suite)
  foreach(_target IN LISTS _all)
    get_target_property(_type ${_target} TYPE)
    if(NOT _type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    get_target_property(_test ${_target} DISCARO_TEST)
    get_target_property(_fuzzer ${_target} DISCARO_FUZZER)
    if(_test OR _fuzzer OR _target MATCHES "${DISCARO_NOT_INSTALLED_PATTERN}")
      continue()
    endif()
    list(APPEND _suite ${_target})
    # Into the folder the build puts it in (bin or lib).
    if(_type STREQUAL "EXECUTABLE")
      get_target_property(_out ${_target} RUNTIME_OUTPUT_DIRECTORY)
    else()
      get_target_property(_out ${_target} LIBRARY_OUTPUT_DIRECTORY)
    endif()
    if(NOT _out)
      set(_out "${CMAKE_BINARY_DIR}/lib")
      if(_type STREQUAL "EXECUTABLE")
        set(_out "${CMAKE_BINARY_DIR}/bin")
      endif()
    endif()
    file(RELATIVE_PATH _dest "${CMAKE_BINARY_DIR}" "${_out}")
    install(TARGETS ${_target} RUNTIME DESTINATION "${_dest}" LIBRARY DESTINATION "${_dest}")
  endforeach()

  # What the programs need to run from the build (`make run`): everything an
  # installation holds, with the data the build renders.
  add_custom_target(discaro-suite)
  add_dependencies(discaro-suite ${_suite} discaro-themes discaro-jumproot dcaro-e-test-movie
    qdpRes-e qdpRes-a qdpRes-p)

  # The component servers to register, as paths inside the installed tree.
  get_property(_servers GLOBAL PROPERTY DISCARO_COM_SERVER_TARGETS)
  set(_lines)
  foreach(_target IN LISTS _servers)
    get_target_property(_type ${_target} TYPE)
    if(_type STREQUAL "EXECUTABLE")
      list(APPEND _lines "local:bin/$<TARGET_FILE_NAME:${_target}>")
    else()
      get_target_property(_out ${_target} LIBRARY_OUTPUT_DIRECTORY)
      set(_dir lib)
      if(_out)
        file(RELATIVE_PATH _dir "${CMAKE_BINARY_DIR}" "${_out}")
      endif()
      list(APPEND _lines "${_dir}/$<TARGET_FILE_NAME:${_target}>")
    endif()
  endforeach()
  list(JOIN _lines "\n" _content)
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/com-servers-installed.txt" CONTENT "${_content}\n")
  install(FILES "${CMAKE_BINARY_DIR}/com-servers-installed.txt" DESTINATION share/discaro RENAME com-servers.txt)
  install(FILES "${CMAKE_SOURCE_DIR}/data/registry-machine.tsv" DESTINATION share/discaro)
  install(DIRECTORY "${CMAKE_SOURCE_DIR}/data/Multiplexer" DESTINATION share/discaro)
  install(PROGRAMS "${CMAKE_SOURCE_DIR}/scripts/setup-installed.sh" DESTINATION share/discaro RENAME setup.sh)
endfunction()
