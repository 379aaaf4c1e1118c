zelto_add_test(decoder_filters_test ${CMAKE_CURRENT_LIST_DIR}/decoder_filters_test.cpp LIBS zelto_decoder)
zelto_add_test(decoder_synth_test ${CMAKE_CURRENT_LIST_DIR}/decoder_synth_test.cpp LIBS zelto_decoder)
zelto_add_test(decoder_file_test ${CMAKE_CURRENT_LIST_DIR}/decoder_file_test.cpp LIBS zelto_decoder)
zelto_add_test(decoder_tables_test ${CMAKE_CURRENT_LIST_DIR}/decoder_tables_test.cpp LIBS zelto_decoder)
