add_library(zelto_encoder_analysis STATIC
  ${CMAKE_CURRENT_LIST_DIR}/analysis_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fft_512.cpp
  ${CMAKE_CURRENT_LIST_DIR}/power_spectrum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transient.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tone_search.cpp
  ${CMAKE_CURRENT_LIST_DIR}/level_measure.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tone_tracking.cpp
  ${CMAKE_CURRENT_LIST_DIR}/block_analysis.cpp
)
target_link_libraries(zelto_encoder_analysis PUBLIC zelto_side_info)
