zelto_add_test(test_encoder_filters
  ${CMAKE_CURRENT_LIST_DIR}/driver_filter_test.cpp
  LIBS zelto_encode_file)
zelto_add_test(test_encoder_resample
  ${CMAKE_CURRENT_LIST_DIR}/driver_resample_test.cpp
  LIBS zelto_encode_file)
zelto_add_test(test_encoder_driver
  ${CMAKE_CURRENT_LIST_DIR}/driver_encode_test.cpp
  LIBS zelto_encode_file)
zelto_add_test(test_encoder_table_source ${CMAKE_CURRENT_LIST_DIR}/table_source_test.cpp LIBS zelto_encode_file)
