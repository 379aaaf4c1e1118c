add_library(zelto_mp3_parser STATIC
  ${CMAKE_CURRENT_LIST_DIR}/mp3_parser.cpp
)
target_include_directories(zelto_mp3_parser PUBLIC ${PROJECT_SOURCE_DIR})
