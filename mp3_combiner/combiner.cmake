add_library(zelto_mp3_combiner STATIC
  ${CMAKE_CURRENT_LIST_DIR}/bitrate_histogram.cpp
  ${CMAKE_CURRENT_LIST_DIR}/combine_messages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/combine_streams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_rewriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/header_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/side_info_packets.cpp
)
target_link_libraries(zelto_mp3_combiner PUBLIC zelto_mp3_parser)

add_executable(zeltocombine ${CMAKE_CURRENT_LIST_DIR}/combine_main.cpp)
target_link_libraries(zeltocombine PRIVATE zelto_mp3_combiner zelto_sample_file)
target_link_libraries(zelto_mp3_combiner PUBLIC zelto_status)
