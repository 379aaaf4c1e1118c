zelto_add_test(decoder_filters_test ${CMAKE_CURRENT_LIST_DIR}/decoder_filters_test.cpp LIBS zelto_decode_file)
zelto_add_test(decoder_synth_test ${CMAKE_CURRENT_LIST_DIR}/decoder_synth_test.cpp LIBS zelto_decode_file)
zelto_add_test(decoder_file_test ${CMAKE_CURRENT_LIST_DIR}/decoder_file_test.cpp LIBS zelto_decode_file)
zelto_add_test(decoder_tables_test ${CMAKE_CURRENT_LIST_DIR}/decoder_tables_test.cpp LIBS zelto_decode_file)
# The public decoder handle, through the installed header, against zeltocodec -d.
zelto_add_test(zelto_decoder_api_test ${CMAKE_CURRENT_LIST_DIR}/zelto_decoder_api_test.cpp LIBS zelto_decode_file)
add_dependencies(zelto_decoder_api_test zeltocodec)
