# The movie edit screen: compiled into the shell library, registered with
# the frame's step-view table by the program (its registrar below) and by
# the tests (RegisterMovieEditScreen).
target_sources(DcaroEShell PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MovieEditRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScreenPanels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MovieEditFacade.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MovieChapterTray.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MovieEditView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MovieEditLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MovieOpenFileDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OrvelleImportProgressDialog.cpp)
target_link_libraries(DcaroEShell PUBLIC Viewick Keelform UserSeam)
target_sources(dcaro-e PRIVATE ${CMAKE_CURRENT_LIST_DIR}/MovieEditRegistration.cpp)

file(GLOB MOVIE_EDIT_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/movie/*Test.cpp)
discaro_test(NAME MovieEditTests
  SOURCES ${MOVIE_EDIT_TESTS} ${CMAKE_CURRENT_LIST_DIR}/tests/ShellFixture.cpp
  LIBS DcaroEShell HubwardTestSupport KeelformTestSupport BrevantTestSupport PlatformUserTesting Tapeforge
    UtilityTestSupport PlatformTestSupport PlatformVidhaven PlatformCom
  HIDDEN)
add_dependencies(MovieEditTests qdpRes-e)
target_compile_definitions(MovieEditTests PRIVATE
  DISCARO_EDIT_SHELL_MANIFEST="${CMAKE_SOURCE_DIR}/data/ui/qdpRes-e/edit-shell-manifest.txt"
  DISCARO_MOVIE_EDIT_REFERENCES="${CMAKE_CURRENT_LIST_DIR}/tests/reference")

# discaro-tray-bench: the tray's 296 thumbnails against ffmpeg's frames.
if(DISCARO_BENCHMARKS)
  add_executable(discaro-tray-bench ${CMAKE_CURRENT_LIST_DIR}/bench/MovieTrayBench.cpp)
  target_link_libraries(discaro-tray-bench PRIVATE DcaroEShell PlatformTestSupport)
  set_target_properties(discaro-tray-bench PROPERTIES CXX_VISIBILITY_PRESET hidden)
  add_dependencies(discaro-tray-bench qdpRes-e)
endif()
