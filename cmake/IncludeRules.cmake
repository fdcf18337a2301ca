# Checks, over the whole tree, that code reaches another deliverable only
# through its public headers (run by CTest as IncludeRules):
#  - a header named *Internal.h, or declared with discaro_private_headers(),
#    is included only from its own folder;
#  - another folder's tests/ is never included (test support lives in
#    testing/ folders with targets of their own);
#  - a folder declared with discaro_interface_only() includes from the
#    provider only the headers that match the given pattern (its tests may
#    use more).
# Invoked as: cmake -DSOURCE_DIR=... -DPRIVATE_HEADERS=a;b -DINTERFACE_ONLY=... -P IncludeRules.cmake
cmake_minimum_required(VERSION 3.25)

set(_roots "${SOURCE_DIR}/Source" "${SOURCE_DIR}/Platform" "${SOURCE_DIR}/SDK Source/Strandkit" "${SOURCE_DIR}")

# The folder a file belongs to: Source/X, Platform/X, the kit, ImageToolkit[/Fit].
function(_owner path out)
  file(RELATIVE_PATH _rel "${SOURCE_DIR}" "${path}")
  if(_rel MATCHES "^(Source|Platform)/([^/]+)/")
    set(${out} "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}" PARENT_SCOPE)
  elseif(_rel MATCHES "^(SDK Source/Strandkit/[^/]+)/")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  elseif(_rel MATCHES "^ImageToolkit/Fit/")
    set(${out} "ImageToolkit/Fit" PARENT_SCOPE)
  elseif(_rel MATCHES "^ImageToolkit/")
    set(${out} "ImageToolkit" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE _files LIST_DIRECTORIES false
  "${SOURCE_DIR}/Source/*.h" "${SOURCE_DIR}/Source/*.cpp"
  "${SOURCE_DIR}/Platform/*.h" "${SOURCE_DIR}/Platform/*.cpp"
  "${SOURCE_DIR}/SDK Source/*.h" "${SOURCE_DIR}/SDK Source/*.cpp"
  "${SOURCE_DIR}/ImageToolkit/*.h" "${SOURCE_DIR}/ImageToolkit/*.cpp")

set(_faults "")
foreach(_file IN LISTS _files)
  _owner("${_file}" _from)
  if(_from STREQUAL "")
    continue()
  endif()
  file(RELATIVE_PATH _relfile "${SOURCE_DIR}" "${_file}")
  set(_in_tests FALSE)
  if(_relfile MATCHES "/tests/")
    set(_in_tests TRUE)
  endif()
  file(STRINGS "${_file}" _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(_line IN LISTS _lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" _name "${_line}")
    # Resolve as the compiler would: own folder first, then the roots.
    get_filename_component(_dir "${_file}" DIRECTORY)
    set(_target "")
    foreach(_base IN ITEMS "${_dir}" ${_roots})
      if(EXISTS "${_base}/${_name}")
        get_filename_component(_target "${_base}/${_name}" ABSOLUTE)
        break()
      endif()
    endforeach()
    if(_target STREQUAL "")
      continue()
    endif()
    _owner("${_target}" _to)
    if(_to STREQUAL _from OR _to STREQUAL "")
      continue()
    endif()
    file(RELATIVE_PATH _reltarget "${SOURCE_DIR}" "${_target}")
    get_filename_component(_leaf "${_target}" NAME)
    if(_leaf MATCHES "Internal\\.h$" OR _reltarget IN_LIST PRIVATE_HEADERS)
      list(APPEND _faults "${_relfile}: private header ${_reltarget} of ${_to}")
    endif()
    if(_reltarget MATCHES "/tests/")
      list(APPEND _faults "${_relfile}: test file ${_reltarget} of ${_to}; use its testing/ support target")
    endif()
    if(NOT _in_tests)
      foreach(_rule IN LISTS INTERFACE_ONLY)
        string(REPLACE "|" ";" _parts "${_rule}")
        list(GET _parts 0 _user)
        list(GET _parts 1 _provider)
        list(GET _parts 2 _pattern)
        if(_from STREQUAL _user AND _to STREQUAL _provider AND NOT _leaf MATCHES "${_pattern}")
          list(APPEND _faults "${_relfile}: ${_reltarget} is not among the interfaces of ${_provider}")
        endif()
      endforeach()
    endif()
  endforeach()
endforeach()

if(_faults)
  list(JOIN _faults "\n" _text)
  message(FATAL_ERROR "Includes that reach past another deliverable's public headers:\n${_text}")
endif()
message(STATUS "Include rules hold over the tree.")
