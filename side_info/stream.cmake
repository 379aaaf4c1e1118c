add_library(zelto_side_info STATIC
  ${CMAKE_CURRENT_LIST_DIR}/side_info_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/side_info_reader.cpp
)
target_include_directories(zelto_side_info PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(zelto_side_info PUBLIC zelto_status)
