target_sources(zelto_sample_file PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/au.cpp
  ${CMAKE_CURRENT_LIST_DIR}/svx.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lb16.cpp
)
