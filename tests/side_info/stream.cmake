zelto_add_test(test_side_info_stream
  ${CMAKE_CURRENT_LIST_DIR}/stream_writer_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stream_reader_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stream_roundtrip_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clip_to_16_test.cpp
  LIBS zelto_side_info)
