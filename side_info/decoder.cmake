add_library(zelto_decoder STATIC
  ${CMAKE_CURRENT_LIST_DIR}/decode_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/delay_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/highband_synth.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interpolator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/noise_bank.cpp
  ${CMAKE_CURRENT_LIST_DIR}/noise_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stream_decoder.cpp
)
target_link_libraries(zelto_decoder PUBLIC zelto_side_info zelto_sample_file)
# The decoded samples must match other builds bit for bit: no fused multiply-add.
target_compile_options(zelto_decoder PRIVATE -ffp-contract=off)
