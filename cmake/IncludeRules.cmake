# Checks, over the whole tree, that code reaches another deliverable only
# through its public headers (run by CTest as IncludeRules):
#  - a header named *Internal.h, or declared with discaro_private_headers(),
#    is included only from its own folder;
#  - another folder's tests/ is never included (test support lives in
#    testing/ folders with targets of their own);
#  - a folder declared with discaro_interface_only() includes from the
#    provider only the headers that match the given pattern (its tests may
#    use more);
#  - every deliverable sits in one row of the layer table below, and code
#    (not tests, test support, fuzz targets or benches) never includes from
#    a higher row (docs/ARCHITECTURE.md draws the same rows);
#  - no program's folder (tests included) includes another program's files:
#    what two programs share lives in a library below them;
#  - no loop of includes: none between folders, and inside a folder none
#    between units (a header with its same-named source) but those named
#    in cmake/IncludeLoops.allowed with their reason (IncludeLoops.py).
# Quoted and angle-bracket includes alike are resolved against the tree.
# Invoked as: cmake -DSOURCE_DIR=... -DPRIVATE_HEADERS=a;b -DINTERFACE_ONLY=...
#   [-DPYTHON=python3] -P IncludeRules.cmake (the allowed loops are the tree's
#   cmake/IncludeLoops.allowed)
cmake_minimum_required(VERSION 3.25)

# The layers, lowest first: a folder includes from its own row and the rows
# below it. A folder missing here is a fault too, so the map stays whole.
set(_layer_rows
  "stand-ins over system libraries|Platform/Base Platform/FileSystem Platform/Events Platform/Ipc Platform/Registry \
Platform/Xml Platform/Fonts Platform/Dmi Platform/Gdi Platform/Resource Platform/Shell Platform/Exif Platform/Com \
Platform/MediaGraph Platform/QltMediaObject Platform/Encovia Platform/DvDif Platform/DvCodec Platform/FilterModule \
Platform/ConversionFilters Platform/User Platform/Mfc Platform/Tervaneuppc Platform/TapeDriver Platform/Sound Platform/Power \
Platform/Vidhaven Platform/CaptureFilters Platform/MediaRender"
  "kits|SDK_Source/Strandkit/Pfsrc ImageToolkit ImageToolkit/Fit"
  "shared class library|Source/Utility"
  "calculators, stream readers and filters|Source/VarnisKit Source/TsReaders Source/CaptureKit Source/Demuxa \
Source/Packrel Source/Sweepo Source/Framrel Source/Framvo Source/Morphel Source/Wavorin Source/Ramvia Source/Filtrow \
Source/Chanfold Source/Churnwell Source/Cleavon Source/Fadeling Source/nodratn2 Source/Nestora Source/Signalry \
Source/UserSeam Source/Capvault Source/Orvelle Source/Dovetta Source/Rexil Source/Tessaro"
  "widget kit (compiled in)|WidgetKit"
  "streams and IFO|Source/MirelStager Source/Orbisant Source/Glimvue"
  "stand-ins for closed outside libraries|Platform/Sectora Platform/Recodia Platform/Burn \
Platform/CaptureFramework"
  "model|Source/Keelform"
  "commands and observables|Source/Taskry Source/Cutlane Source/AuthorlyResults Source/Photarch Source/Tapeforge \
Source/Tapewell Source/Viewick Source/Fetchley Source/VhExLive Source/QuickoraCore"
  "menus, themes and DVDML|Source/Pictorin Source/Motionry Source/Stylestead Source/Tagwright"
  "build steps|Source/BuildSteps Source/DvdmlVerifier Source/Vobsmith"
  "build plan|Source/Velmora Source/Assemblo"
  "disc building and writing|Source/Ovenry Source/Burnell"
  "editing and automatic-mode packages|Source/Authorly Source/Workara Source/Brevant Source/Liaisor"
  "programs|Source/drvsetup Source/QdpPjEraser Source/Hubward Source/VarnisShell Source/dcaro-e Source/dcaro-a \
Source/dcaro-p Source/qdpatsvr")
if(LAYER_ROWS)
  set(_layer_rows "${LAYER_ROWS}")
endif()
# The folders of programs proper; Hubward and VarnisShell are libraries the
# GUI programs share, so programs may include them.
set(_programs Source/drvsetup Source/QdpPjEraser Source/dcaro-e Source/dcaro-a Source/dcaro-p Source/qdpatsvr)
set(_layer 0)
foreach(_row IN LISTS _layer_rows)
  math(EXPR _layer "${_layer} + 1")
  string(REPLACE "|" ";" _parts "${_row}")
  list(GET _parts 0 _name)
  list(GET _parts 1 _folders)
  string(REPLACE " " ";" _folders "${_folders}")
  foreach(_folder IN LISTS _folders)
    string(REPLACE "_" " " _folder "${_folder}")
    string(MAKE_C_IDENTIFIER "${_folder}" _key)
    set(_layer_of_${_key} ${_layer})
    set(_layer_name_${_layer} "${_name}")
  endforeach()
endforeach()

# The row of a folder, or "" when the table has none.
function(_layer_of folder out)
  string(MAKE_C_IDENTIFIER "${folder}" _key)
  if(DEFINED _layer_of_${_key})
    set(${out} ${_layer_of_${_key}} PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

set(_roots "${SOURCE_DIR}/Source" "${SOURCE_DIR}/Platform" "${SOURCE_DIR}/SDK Source/Strandkit" "${SOURCE_DIR}")

# The folder a file belongs to: Source/X, Platform/X, the kit, ImageToolkit[/Fit], WidgetKit.
function(_owner path out)
  file(RELATIVE_PATH _rel "${SOURCE_DIR}" "${path}")
  if(_rel MATCHES "^(Source|Platform)/([^/]+)/")
    set(${out} "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}" PARENT_SCOPE)
  elseif(_rel MATCHES "^(SDK Source/Strandkit/[^/]+)/")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  elseif(_rel MATCHES "^WidgetKit/")
    set(${out} "WidgetKit" PARENT_SCOPE)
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
  "${SOURCE_DIR}/ImageToolkit/*.h" "${SOURCE_DIR}/ImageToolkit/*.cpp"
  "${SOURCE_DIR}/WidgetKit/*.h" "${SOURCE_DIR}/WidgetKit/*.cpp")

set(_faults "")
set(_unplaced "")
set(_edges "")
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
  _layer_of("${_from}" _from_layer)
  if(_from_layer STREQUAL "" AND NOT _from IN_LIST _unplaced)
    list(APPEND _unplaced "${_from}")
    list(APPEND _faults "${_from}: in no row of the layer table")
  endif()
  # Tests, their support and fuzz targets and benches may reach up.
  set(_layered TRUE)
  if(_relfile MATCHES "/(tests|testing|fuzz|bench)/")
    set(_layered FALSE)
  endif()
  file(STRINGS "${_file}" _lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(_line IN LISTS _lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*" "\\1" _name "${_line}")
    # Resolve as the compiler would: a quoted name in its own folder first,
    # then the roots (a system header is found in none and passes).
    get_filename_component(_dir "${_file}" DIRECTORY)
    set(_bases ${_roots})
    if(_line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"")
      set(_bases "${_dir}" ${_roots})
    endif()
    set(_target "")
    foreach(_base IN LISTS _bases)
      if(EXISTS "${_base}/${_name}")
        get_filename_component(_target "${_base}/${_name}" ABSOLUTE)
        break()
      endif()
    endforeach()
    if(_target STREQUAL "")
      continue()
    endif()
    _owner("${_target}" _to)
    if(_to STREQUAL "")
      continue()
    endif()
    file(RELATIVE_PATH _reltarget "${SOURCE_DIR}" "${_target}")
    if(_layered)
      string(REPLACE ";" "," _edge "${_relfile}>${_from}>${_reltarget}>${_to}")
      list(APPEND _edges "${_edge}")
    endif()
    if(_to STREQUAL _from)
      continue()
    endif()
    if(_from IN_LIST _programs AND _to IN_LIST _programs)
      list(APPEND _faults "${_relfile}: ${_reltarget} is of another program, ${_to} (what two programs share belongs in a library below both)")
    endif()
    get_filename_component(_leaf "${_target}" NAME)
    if(_leaf MATCHES "Internal\\.h$" OR _reltarget IN_LIST PRIVATE_HEADERS)
      list(APPEND _faults "${_relfile}: private header ${_reltarget} of ${_to}")
    endif()
    if(_reltarget MATCHES "/tests/")
      list(APPEND _faults "${_relfile}: test file ${_reltarget} of ${_to}; use its testing/ support target")
    endif()
    if(_layered AND NOT _from_layer STREQUAL "")
      _layer_of("${_to}" _to_layer)
      if(NOT _to_layer STREQUAL "" AND _to_layer GREATER _from_layer)
        list(APPEND _faults
          "${_relfile}: ${_reltarget} is of ${_to}, a higher layer (${_layer_name_${_to_layer}}) than ${_from} (${_layer_name_${_from_layer}})")
      endif()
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

# Loops are a question of the whole graph: the edges go to IncludeLoops.py.
if(NOT PYTHON)
  find_program(PYTHON NAMES python3 REQUIRED)
endif()
if(NOT ALLOWED_LOOPS)
  set(ALLOWED_LOOPS "${SOURCE_DIR}/cmake/IncludeLoops.allowed")
endif()
string(RANDOM LENGTH 12 _tag)
set(_edge_file "${CMAKE_CURRENT_BINARY_DIR}/include-edges-${_tag}.txt")
list(JOIN _edges "\n" _edge_text)
file(WRITE "${_edge_file}" "${_edge_text}\n")
execute_process(COMMAND "${PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/IncludeLoops.py" "${_edge_file}" "${ALLOWED_LOOPS}"
  OUTPUT_VARIABLE _loops RESULT_VARIABLE _loops_result)
file(REMOVE "${_edge_file}")
if(NOT _loops_result EQUAL 0)
  message(FATAL_ERROR "The loop check could not run (${_loops_result}):\n${_loops}")
endif()
string(STRIP "${_loops}" _loops)
if(_loops)
  string(REPLACE "\n" ";" _loops "${_loops}")
  list(APPEND _faults ${_loops})
endif()

if(_faults)
  # One fault a line, unwrapped, so that each can be matched and read whole.
  list(JOIN _faults "\n" _text)
  message(NOTICE "${_text}")
  list(LENGTH _faults _count)
  message(FATAL_ERROR "${_count} includes or loops above break the layering or reach past another deliverable's public headers.")
endif()
message(STATUS "Include rules hold over the tree.")
