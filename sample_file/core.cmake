# The sample-file interface and its tables, the sample codings, header-less
# files and RIFF WAVE.
add_library(zelto_sample_file STATIC
  ${CMAKE_CURRENT_LIST_DIR}/sample_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/codings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wav.cpp
)
