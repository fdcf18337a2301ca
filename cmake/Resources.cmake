# discaro_add_resources(<target> <bundle>)
# Compiles a resource bundle into <target>'s own tables. The module's handle
# is returned by the function DiscaroResourceModule_<target>() (declare it as
# `HMODULE DiscaroResourceModule_<target>();`); an executable's bundle is the
# main program's, which GetModuleHandleA(nullptr) returns.
function(discaro_add_resources target bundle)
  get_filename_component(_bundle "${bundle}" ABSOLUTE)
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "EXECUTABLE")
    set(_main 1)
  else()
    set(_main 0)
  endif()
  string(MAKE_C_IDENTIFIER "${target}" _id)
  set(_out "${CMAKE_CURRENT_BINARY_DIR}/${_id}_resources.cpp")
  # Files named by the bundle are dependencies too.
  file(STRINGS "${_bundle}" _lines REGEX "^[ \t]*file[ \t]")
  get_filename_component(_dir "${_bundle}" DIRECTORY)
  set(_deps "${_bundle}")
  foreach(_line IN LISTS _lines)
    string(REGEX REPLACE "^[ \t]*file[ \t]+[^ \t]+[ \t]+[^ \t]+[ \t]+([^ \t#]+).*$" "\\1" _path "${_line}")
    list(APPEND _deps "${_dir}/${_path}")
  endforeach()
  file(STRINGS "${_bundle}" _pictures REGEX "^[ \t]*(bitmap|icon)[ \t]")
  foreach(_line IN LISTS _pictures)
    string(REGEX REPLACE "^[ \t]*(bitmap|icon)[ \t]+[^ \t]+[ \t]+([^ \t#]+).*$" "\\2" _path "${_line}")
    list(APPEND _deps "${_dir}/${_path}")
  endforeach()
  add_custom_command(
    OUTPUT "${_out}"
    COMMAND discaro-rc "${_bundle}" "${_out}" "DiscaroResourceModule_${_id}" ${_main}
    DEPENDS discaro-rc ${_deps}
    COMMENT "Resources of ${target}")
  target_sources(${target} PRIVATE "${_out}")
  target_link_libraries(${target} PRIVATE PlatformResource)
endfunction()
