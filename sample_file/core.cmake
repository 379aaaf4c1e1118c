add_library(zelto_sample_file STATIC
  ${CMAKE_CURRENT_LIST_DIR}/sample_file.cpp
)
