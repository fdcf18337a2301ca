# The DVD menu screen: its dialogs, lists, layouts and rules, compiled into
# the shell library; its tests are MenuScreenTests.
target_sources(DcaroEShell PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FontTypeList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DvdMenuLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MenuScreenRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MenuScreenBoxes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MenuChapterLists.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MenuSettingsDialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MenuSuperChapterDialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FontFormDialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DvdMenuView.cpp)
target_link_libraries(DcaroEShell PUBLIC Photarch ImageToolkit)

file(GLOB MENU_SCREEN_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/menu/*Test.cpp)
discaro_test(NAME MenuScreenTests
  SOURCES ${MENU_SCREEN_TESTS}
  LIBS DcaroEShell HubwardTestSupport BrevantTestSupport KeelformTestSupport PlatformUserTesting UtilityTestSupport PlatformTestSupport
  HIDDEN)
add_dependencies(MenuScreenTests qdpRes-e discaro-themes)
target_compile_definitions(MenuScreenTests PRIVATE
  DISCARO_MENU_SCREEN_REFERENCES="${CMAKE_CURRENT_LIST_DIR}/tests/reference"
  DISCARO_THEME_FOLDER="${CMAKE_BINARY_DIR}/data/themes")
