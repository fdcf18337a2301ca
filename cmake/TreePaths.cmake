# Paths into the source and build trees reach the code without the folder the
# checkout sits in. A definition NAME="<absolute path>" on a compile line
# would put that folder into every object of its target, and a clone in
# another folder would miss the compiler cache for all of them. So every
# definition whose value is a file of either tree (written as usual:
# "$<TARGET_FILE:x>", "${CMAKE_SOURCE_DIR}/data", ...) is rewritten here to
# NAME=(::Discaro::TreeFile("<path relative to the build's top>")), a
# pointer to the absolute path found when the program runs
# (Platform/Base/TreeFile.h, which such targets include first). Code uses
# NAME as a `const char*`; a string literal next to it does not concatenate.
set(_discaro_tree_header "${CMAKE_CURRENT_LIST_DIR}/../Platform/Base/TreeFile.h")
cmake_path(NORMAL_PATH _discaro_tree_header)

function(_discaro_in_tree value out)
  set(_in FALSE)
  if(value MATCHES "^\\$<TARGET_FILE(_DIR)?:[^>]+>$")
    set(_in TRUE)
  endif()
  foreach(_top IN ITEMS "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}")
    string(FIND "${value}/" "${_top}/" _at)
    if(_at EQUAL 0)
      set(_in TRUE)
    endif()
  endforeach()
  set(${out} ${_in} PARENT_SCOPE)
endfunction()

# Anything else naming a tree's folder would bring it back.
function(_discaro_no_tree_folder target def)
  foreach(_top IN ITEMS "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}")
    string(FIND "${def}" "${_top}" _at)
    if(NOT _at EQUAL -1)
      message(FATAL_ERROR "${target}: the definition ${def} holds the folder of a tree; "
        "give a path of a tree as NAME=\"path\" alone (cmake/TreePaths.cmake)")
    endif()
  endforeach()
endfunction()

function(discaro_relative_tree_paths)
  discaro_collect_targets("${CMAKE_SOURCE_DIR}" _targets)
  foreach(_target IN LISTS _targets)
    get_target_property(_interface ${_target} INTERFACE_COMPILE_DEFINITIONS)
    foreach(_def IN LISTS _interface)
      _discaro_no_tree_folder(${_target} "${_def}")
    endforeach()
    get_target_property(_type ${_target} TYPE)
    if(NOT _type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY|STATIC_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(_defs ${_target} COMPILE_DEFINITIONS)
    if(NOT _defs)
      continue()
    endif()
    set(_rewritten)
    set(_changed FALSE)
    foreach(_def IN LISTS _defs)
      if(_def MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=\"(.*)\"$")
        set(_name "${CMAKE_MATCH_1}")
        set(_value "${CMAKE_MATCH_2}")
        _discaro_in_tree("${_value}" _in)
        if(_in)
          list(APPEND _rewritten
            "${_name}=(::Discaro::TreeFile(\"$<PATH:RELATIVE_PATH,${_value},${CMAKE_BINARY_DIR}>\"))")
          set(_changed TRUE)
          continue()
        endif()
      endif()
      _discaro_no_tree_folder(${_target} "${_def}")
      list(APPEND _rewritten "${_def}")
    endforeach()
    if(_changed)
      set_property(TARGET ${_target} PROPERTY COMPILE_DEFINITIONS "${_rewritten}")
      target_compile_options(${_target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${_discaro_tree_header}>")
    endif()
  endforeach()
endfunction()
