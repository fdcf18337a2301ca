# The still edit screen and the still tray, its item and the still progress
# boxes (shared with the still import screen): compiled into the shell
# library, registered with the frame's step-view table by the program (its
# registrar below) and by the tests (RegisterStillEditScreen).
target_sources(DcaroEShell PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/StillEditRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StillEditBoxes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StillEditFacade.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StillChapterTray.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StillProcessDialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StillMagnify.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StillEditView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StillEditLayout.cpp)
target_sources(dcaro-e PRIVATE ${CMAKE_CURRENT_LIST_DIR}/StillEditRegistration.cpp)

# The rotation's worker races the progress box's attach: run under tsan too.
file(GLOB STILL_EDIT_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/still/*Test.cpp)
discaro_test(NAME StillEditTests
  SOURCES ${STILL_EDIT_TESTS} ${CMAKE_CURRENT_LIST_DIR}/tests/ShellFixture.cpp
  LIBS DcaroEShell HubwardTestSupport KeelformTestSupport PlatformUserTesting Tapeforge Photarch
    UtilityTestSupport PlatformTestSupport
  LABELS tsan HIDDEN)
add_dependencies(StillEditTests qdpRes-e)
target_compile_definitions(StillEditTests PRIVATE
  DISCARO_STILL_EDIT_REFERENCES="${CMAKE_CURRENT_LIST_DIR}/tests/reference")

# discaro-magnify-bench: the magnifier's renderings against vips resize.
if(DISCARO_BENCHMARKS)
  add_executable(discaro-magnify-bench ${CMAKE_CURRENT_LIST_DIR}/bench/MagnifyBench.cpp)
  target_link_libraries(discaro-magnify-bench PRIVATE DcaroEShell KeelformTestSupport PlatformTestSupport)
  set_target_properties(discaro-magnify-bench PROPERTIES CXX_VISIBILITY_PRESET hidden)
  add_dependencies(discaro-magnify-bench qdpRes-e)
endif()
