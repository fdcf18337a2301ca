# The home-network import: the browse dialog, the client's observers and the
# download procedure, in the shell library (the capture and movie edit
# screens call it); the fake client is the tests' (StillEditTests).
target_sources(DcaroEShell PRIVATE ${CMAKE_CURRENT_LIST_DIR}/NetworkImport.cpp)
target_link_libraries(DcaroEShell PUBLIC Fetchley)
target_sources(StillEditTests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/FakeLumoraClient.cpp)

# The import with the real client against the fake maker's server, in a
# private network namespace (the home-network test main; skipped where no
# namespace can be made).
discaro_test(NAME NetworkImportRealTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/network/NetworkImportRealTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/ShellFixture.cpp
  LIBS DcaroEShell TervaneuppcTesting HubwardTestSupport KeelformTestSupport PlatformUserTesting Tapeforge Photarch
    UtilityTestSupport PlatformTestSupport
  HIDDEN)
add_dependencies(NetworkImportRealTests qdpRes-e)
# The movie edit screen's network command is tested over the fake too.
target_sources(MovieEditTests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/FakeLumoraClient.cpp)
