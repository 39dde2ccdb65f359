# The fuzz targets' code as a library, shared by the libFuzzer targets
# (fuzz/) and the corpus replay test (tests/fuzz/), whichever comes first.
if(NOT TARGET vantoro_fuzz_support)
  add_library(vantoro_fuzz_support STATIC
    ${CMAKE_SOURCE_DIR}/fuzz/FuzzInput.cpp
    ${CMAKE_SOURCE_DIR}/fuzz/Harness.cpp
    ${CMAKE_SOURCE_DIR}/fuzz/HostOperations.cpp
    ${CMAKE_SOURCE_DIR}/fuzz/HostRecords.cpp
    ${CMAKE_SOURCE_DIR}/fuzz/HttpRequests.cpp
    ${CMAKE_SOURCE_DIR}/fuzz/NodeMessages.cpp
    ${CMAKE_SOURCE_DIR}/fuzz/RecordingReader.cpp
    ${CMAKE_SOURCE_DIR}/fuzz/RegistryAnswers.cpp
    ${CMAKE_SOURCE_DIR}/fuzz/RegistryHttp.cpp
    ${CMAKE_SOURCE_DIR}/tests/soak/SampleDevice.cpp)
  target_link_libraries(vantoro_fuzz_support PUBLIC vantoro_core nmoshost_replay)
  vantoro_warnings(vantoro_fuzz_support)
endif()
