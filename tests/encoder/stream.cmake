zelto_add_test(test_encoder_stream
  ${CMAKE_CURRENT_LIST_DIR}/stream_encoder_test.cpp
  LIBS zelto_encode_file)
target_include_directories(test_encoder_stream PRIVATE ${PROJECT_SOURCE_DIR})
zelto_add_test(test_encoder_api
  ${CMAKE_CURRENT_LIST_DIR}/zelto_encoder_api_test.cpp
  LIBS zelto_encode_file)
target_include_directories(test_encoder_api PRIVATE ${PROJECT_SOURCE_DIR})
# The example program of the public encoder, built here as plain C99 and
# held to zeltocodec -e's bytes.
add_executable(test_encode_example ${PROJECT_SOURCE_DIR}/examples/encode_example.c)
set_target_properties(test_encode_example PROPERTIES
  C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF LINKER_LANGUAGE CXX)
target_link_libraries(test_encode_example PRIVATE zelto_encode_file)
add_test(NAME encode_example
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/encode_example_test.sh
          $<TARGET_FILE:test_encode_example> $<TARGET_FILE:zeltocodec>)
