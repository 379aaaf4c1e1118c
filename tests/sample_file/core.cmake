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
