add_library(zelto_decoder STATIC
  ${CMAKE_CURRENT_LIST_DIR}/delay_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/highband_synth.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interpolator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/noise_bank.cpp
  ${CMAKE_CURRENT_LIST_DIR}/noise_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/packet_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stream_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zelto_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zelto_version.cpp
)
target_link_libraries(zelto_decoder PUBLIC zelto_side_info)

# The file decoder of zeltocodec -d: a low-band file and a side-info stream
# in, a sample file out. It prints the program's messages, so it stays out of
# the library for other programs.
add_library(zelto_decode_file STATIC ${CMAKE_CURRENT_LIST_DIR}/decode_file.cpp)
target_link_libraries(zelto_decode_file PUBLIC zelto_decoder zelto_sample_file)
target_compile_options(zelto_decode_file PRIVATE -ffp-contract=off)
# The decoded samples must match other builds bit for bit: no fused multiply-add.
target_compile_options(zelto_decoder PRIVATE -ffp-contract=off)
# The library's version, for zelto_version_string.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/zelto_version.cpp PROPERTIES
  COMPILE_DEFINITIONS "ZELTO_VERSION=\"${PROJECT_VERSION}\";ZELTO_BUILT_MAJOR=${PROJECT_VERSION_MAJOR};ZELTO_BUILT_MINOR=${PROJECT_VERSION_MINOR}")
