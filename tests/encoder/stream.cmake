zelto_add_test(test_encoder_stream
  ${CMAKE_CURRENT_LIST_DIR}/stream_encoder_test.cpp
  LIBS zelto_encoder)
target_include_directories(test_encoder_stream PRIVATE ${PROJECT_SOURCE_DIR})
zelto_add_test(test_encoder_api
  ${CMAKE_CURRENT_LIST_DIR}/zelto_encoder_api_test.cpp
  LIBS zelto_encoder)
target_include_directories(test_encoder_api PRIVATE ${PROJECT_SOURCE_DIR})
