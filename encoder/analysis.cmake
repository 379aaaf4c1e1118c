add_library(zelto_encoder_analysis STATIC
  ${CMAKE_CURRENT_LIST_DIR}/block_analysis.cpp
)
target_link_libraries(zelto_encoder_analysis PUBLIC zelto_side_info)
