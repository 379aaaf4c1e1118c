# The sample-file interface, the codings and header-less files, RIFF WAVE,
# and what sox and ffmpeg make of the files.
zelto_add_test(sample_interface_test
  ${CMAKE_CURRENT_LIST_DIR}/interface_test.cpp
  LIBS zelto_sample_file)
zelto_add_test(sample_codings_test
  ${CMAKE_CURRENT_LIST_DIR}/codings_test.cpp
  LIBS zelto_sample_file)
zelto_add_test(wav_test
  ${CMAKE_CURRENT_LIST_DIR}/wav_test.cpp
  LIBS zelto_sample_file)
zelto_add_test(wav_interop_test
  ${CMAKE_CURRENT_LIST_DIR}/wav_interop_test.cpp
  LIBS zelto_sample_file)
zelto_add_test(wav_layouts_encode_test
  ${CMAKE_CURRENT_LIST_DIR}/encode_layouts_test.cpp
  LIBS zelto_sample_file)
add_dependencies(wav_layouts_encode_test zeltocodec)
# Files past 4 GiB: minutes and gigabytes, run only with ZELTO_LARGE_TESTS=1
# (tools/test.sh does, in the normal build).
add_executable(large_file_test ${CMAKE_CURRENT_LIST_DIR}/large_file_test.cpp)
target_link_libraries(large_file_test PRIVATE zelto_sample_file GTest::gtest GTest::gtest_main)
target_compile_definitions(large_file_test PRIVATE ZELTO_BINARY_DIR="${PROJECT_BINARY_DIR}")
add_dependencies(large_file_test zeltocodec)
gtest_discover_tests(large_file_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 900 LABELS large)
