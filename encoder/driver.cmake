add_library(zelto_encoder STATIC
  ${CMAKE_CURRENT_LIST_DIR}/stream_encoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zelto_encoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/encoder_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/delay_ring.cpp
  ${CMAKE_CURRENT_LIST_DIR}/halfband.cpp
  ${CMAKE_CURRENT_LIST_DIR}/band_lowpass.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resample_44k.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resample_48k.cpp
)
target_link_libraries(zelto_encoder PUBLIC zelto_encoder_analysis zelto_side_info)

# The file encoder of zeltocodec and zeltolame: a sample file in, a low-band
# file and a side-info stream out, over the stream encoder. It prints the
# programs' messages, so it stays out of the library for other programs.
add_library(zelto_encode_file STATIC ${CMAKE_CURRENT_LIST_DIR}/encode_file.cpp)
target_link_libraries(zelto_encode_file PUBLIC zelto_encoder zelto_sample_file)
