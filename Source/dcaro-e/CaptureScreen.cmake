# The capture screen: compiled into the shell library and registered with
# the frame's step-view table by the frame itself (RegisterCaptureScreen).
target_sources(DcaroEShell PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TapewellFacade.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TapewellRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TapewellWorker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TapewellView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TapewellCapture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TapewellLayout.cpp)
target_link_libraries(DcaroEShell PUBLIC Tapewell Orvelle VhExLive)

file(GLOB CAPTURE_SCREEN_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/capture/*Test.cpp)
discaro_test(NAME CaptureScreenTests
  SOURCES ${CAPTURE_SCREEN_TESTS} ${CMAKE_CURRENT_LIST_DIR}/tests/ShellFixture.cpp
  LIBS DcaroEShell HubwardTestSupport KeelformTestSupport BrevantTestSupport PlatformUserTesting Tapeforge UtilityTestSupport PlatformTestSupport
    PlatformVidhaven PlatformCom
  LABELS tsan HIDDEN)
add_dependencies(CaptureScreenTests qdpRes-e discaro-themes discaro-fake-tv)
target_compile_definitions(CaptureScreenTests PRIVATE
  DISCARO_THEME_FOLDER="${CMAKE_BINARY_DIR}/data/themes"
  DISCARO_EDIT_SHELL_MANIFEST="${CMAKE_SOURCE_DIR}/data/ui/qdpRes-e/edit-shell-manifest.txt"
  DISCARO_CAPTURE_REFERENCES="${CMAKE_CURRENT_LIST_DIR}/tests/reference"
  DISCARO_FAKE_TV="$<TARGET_FILE:discaro-fake-tv>")

# The screen over the real capture manager, the DV and Tapex plug-ins and
# simulated decks on the virtual clock, with the AV/C lock and the settings
# stores of the case's own (OwnCommandLock.cpp).
discaro_test(NAME CaptureScreenDeckTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/capture/deck/CaptureScreenDeckTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/capture/deck/DeckRig.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/ShellFixture.cpp ${CMAKE_SOURCE_DIR}/Source/Capvault/testing/OwnCommandLock.cpp
  LIBS DcaroEShell HubwardTestSupport KeelformTestSupport BrevantTestSupport PlatformUserTesting Tapeforge
    UtilityTestSupport PlatformTestSupport PlatformVidhaven PlatformTapeDriver PlatformCom ${CMAKE_DL_LIBS}
  LABELS capture-road
  TIMEOUT 600
  HIDDEN)
add_dependencies(CaptureScreenDeckTests qdpRes-e discaro-themes Dovetta CaptureFramework Tessaro Rexil
  discaro-simtape)
target_compile_definitions(CaptureScreenDeckTests PRIVATE
  DISCARO_THEME_FOLDER="${CMAKE_BINARY_DIR}/data/themes"
  DISCARO_EDIT_SHELL_MANIFEST="${CMAKE_SOURCE_DIR}/data/ui/qdpRes-e/edit-shell-manifest.txt"
  DISCARO_CAPTURE_REFERENCES="${CMAKE_CURRENT_LIST_DIR}/tests/reference"
  "DOVETTA_MODULE=\"$<TARGET_FILE:Dovetta>\"" "CAPTURE_FRAMEWORK_MODULE=\"$<TARGET_FILE:CaptureFramework>\""
  "TESSARO_MODULE=\"$<TARGET_FILE:Tessaro>\"" "REXIL_MODULE=\"$<TARGET_FILE:Rexil>\""
  "DISCARO_SIMTAPE=\"$<TARGET_FILE:discaro-simtape>\"")
