# The home-network import: the browse dialog, the client's observers and the
# download procedure, in the shell library (the capture and movie edit
# screens call it); the fake client is the tests' (StillEditTests).
target_sources(DcaroEShell PRIVATE ${CMAKE_CURRENT_LIST_DIR}/NetworkImport.cpp)
target_link_libraries(DcaroEShell PUBLIC Fetchley)
target_sources(StillEditTests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/FakeLumoraClient.cpp)
