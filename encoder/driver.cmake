add_library(zelto_encoder STATIC
  ${CMAKE_CURRENT_LIST_DIR}/encode_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/halfband.cpp
)
target_link_libraries(zelto_encoder PUBLIC zelto_encoder_analysis zelto_side_info zelto_sample_file)
