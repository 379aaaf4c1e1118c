zelto_add_test(test_mp3_parser
  ${CMAKE_CURRENT_LIST_DIR}/parser_bit_reader_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parser_tables_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parser_frames_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parser_fuzz_test.cpp
  LIBS zelto_mp3_parser)
target_compile_definitions(test_mp3_parser PRIVATE
  ZELTO_MP3_TABLE_DATA_DIR="${PROJECT_SOURCE_DIR}/tools/mp3_tables")
