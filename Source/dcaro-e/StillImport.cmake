# The still import screen, its folder browsing and the picture chooser:
# compiled into the shell library, registered with the frame's step-view
# table by the program (its registrar below) and by the tests
# (RegisterStillImportScreen).
target_sources(DcaroEShell PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/StillImportRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StillImportBrowse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StillImportAllView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StillImportView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StillImportLayout.cpp)
target_sources(dcaro-e PRIVATE ${CMAKE_CURRENT_LIST_DIR}/StillImportRegistration.cpp)

file(GLOB STILL_IMPORT_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/stillimport/*Test.cpp)
discaro_test(NAME StillImportTests
  SOURCES ${STILL_IMPORT_TESTS} ${CMAKE_CURRENT_LIST_DIR}/tests/ShellFixture.cpp
  LIBS DcaroEShell HubwardTestSupport KeelformTestSupport PlatformUserTesting Tapeforge Photarch
    UtilityTestSupport PlatformTestSupport
  LABELS tsan HIDDEN)
add_dependencies(StillImportTests qdpRes-e)
target_compile_definitions(StillImportTests PRIVATE
  DISCARO_STILL_IMPORT_REFERENCES="${CMAKE_CURRENT_LIST_DIR}/tests/reference")
