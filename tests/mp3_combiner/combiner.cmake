zelto_add_test(test_mp3_combiner
  ${CMAKE_CURRENT_LIST_DIR}/combiner_packets_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/combiner_rewriter_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/combiner_statistics_test.cpp
  LIBS zelto_mp3_combiner)

# Combining real lame output; needs lame, mpg123, ffmpeg and mp3val (skips
# without them) and runs the zeltocombine tool.
zelto_add_test(test_mp3_combine_streams
  ${CMAKE_CURRENT_LIST_DIR}/combiner_streams_test.cpp
  LIBS zelto_mp3_combiner)
add_dependencies(test_mp3_combine_streams zeltocombine)
