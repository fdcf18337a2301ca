# discaro_add_resources(<target> <bundle>)
# Compiles a resource bundle into <target>'s own tables. The module's handle
# is returned by the function DiscaroResourceModule_<target>() (declare it as
# `HMODULE DiscaroResourceModule_<target>();`); an executable's bundle is the
# main program's, which GetModuleHandleA(nullptr) returns.
# A bundle drawn at build time may be given too: it is then read when built.
function(discaro_add_resources target bundle)
  get_filename_component(_bundle "${bundle}" ABSOLUTE)
  # Every bundle the build compiles, for the checks over all of them.
  set_property(GLOBAL APPEND PROPERTY DISCARO_RESOURCE_BUNDLES "${_bundle}")
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "EXECUTABLE")
    set(_main 1)
  else()
    set(_main 0)
  endif()
  string(MAKE_C_IDENTIFIER "${target}" _id)
  set(_out "${CMAKE_CURRENT_BINARY_DIR}/${_id}_resources.cpp")
  # Files named by the bundle and by the bundle files it includes from its
  # own folder are dependencies too.
  set(_deps "${_bundle}")
  set(_pending "${_bundle}")
  set(_seen "")
  while(_pending)
    list(POP_FRONT _pending _file)
    if(_file IN_LIST _seen OR NOT EXISTS "${_file}")
      continue()
    endif()
    list(APPEND _seen "${_file}")
    get_filename_component(_dir "${_file}" DIRECTORY)
    file(STRINGS "${_file}" _lines REGEX "^[ \t]*file[ \t]")
    foreach(_line IN LISTS _lines)
      string(REGEX REPLACE "^[ \t]*file[ \t]+[^ \t]+[ \t]+[^ \t]+[ \t]+([^ \t#]+).*$" "\\1" _path "${_line}")
      list(APPEND _deps "${_dir}/${_path}")
    endforeach()
    file(STRINGS "${_file}" _pictures REGEX "^[ \t]*(bitmap|icon)[ \t]")
    foreach(_line IN LISTS _pictures)
      string(REGEX REPLACE "^[ \t]*(bitmap|icon)[ \t]+[^ \t]+[ \t]+([^ \t#]+).*$" "\\2" _path "${_line}")
      list(APPEND _deps "${_dir}/${_path}")
    endforeach()
    file(STRINGS "${_file}" _includes REGEX "^[ \t]*include[ \t]")
    foreach(_line IN LISTS _includes)
      string(REGEX REPLACE "^[ \t]*include[ \t]+([^ \t#]+).*$" "\\1" _path "${_line}")
      if(EXISTS "${_dir}/${_path}")
        list(APPEND _deps "${_dir}/${_path}")
        list(APPEND _pending "${_dir}/${_path}")
      endif()
    endforeach()
  endwhile()
  # Fragments drawn at build time come from the search folders and files
  # that discaro_resource_fragments() adds to the target.
  add_custom_command(
    OUTPUT "${_out}"
    COMMAND discaro-rc "${_bundle}" "${_out}" "DiscaroResourceModule_${_id}" ${_main}
            "$<TARGET_PROPERTY:${target},DISCARO_RESOURCE_SEARCH>"
    COMMAND_EXPAND_LISTS
    DEPENDS discaro-rc ${_deps} "$<TARGET_PROPERTY:${target},DISCARO_RESOURCE_DEPENDS>"
    COMMENT "Resources of ${target}")
  target_sources(${target} PRIVATE "${_out}")
  target_link_libraries(${target} PRIVATE PlatformResource)
endfunction()

# discaro_resource_fragments(<target> FOLDER <dir> [DEPENDS <file>...] [TARGETS <target>...])
# Bundle files written at build time into <dir> (the output of a generator:
# DEPENDS its files, TARGETS the targets that write them), for the
# `include` lines of <target>'s bundle. May be called from any folder.
function(discaro_resource_fragments target)
  cmake_parse_arguments(F "" "FOLDER" "DEPENDS;TARGETS" ${ARGN})
  set_property(TARGET ${target} APPEND PROPERTY DISCARO_RESOURCE_SEARCH "${F_FOLDER}")
  if(F_DEPENDS)
    set_property(TARGET ${target} APPEND PROPERTY DISCARO_RESOURCE_DEPENDS ${F_DEPENDS})
  endif()
  if(F_TARGETS)
    add_dependencies(${target} ${F_TARGETS})
  endif()
endfunction()
