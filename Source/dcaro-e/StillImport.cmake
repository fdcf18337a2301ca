# The still import screen, its folder browsing and the picture chooser:
# compiled into the shell library, registered with the frame's step-view
# table by the program (its registrar below) and by the tests
# (RegisterStillImportScreen).
target_sources(DcaroEShell PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/StillImportRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StillImportTile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StillImportBrowse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StillImportAllView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StillImportView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StillImportLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NetworkImportRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NetworkImportDialogs.cpp)
target_link_libraries(DcaroEShell PUBLIC PictureDateOrder)
target_sources(dcaro-e PRIVATE ${CMAKE_CURRENT_LIST_DIR}/StillImportRegistration.cpp)

# Its tests are StillEditTests' (tests/still/StillImport*Test.cpp): both
# screens share the still package's fakes.

# discaro-chooser-bench: the picture chooser on 500 camera pictures against
# vipsthumbnail.
if(DISCARO_BENCHMARKS)
  add_executable(discaro-chooser-bench ${CMAKE_CURRENT_LIST_DIR}/bench/ChooserBench.cpp)
  target_link_libraries(discaro-chooser-bench PRIVATE DcaroEShell KeelformTestSupport PlatformTestSupport)
  set_target_properties(discaro-chooser-bench PROPERTIES CXX_VISIBILITY_PRESET hidden)
  add_dependencies(discaro-chooser-bench qdpRes-e)
endif()
