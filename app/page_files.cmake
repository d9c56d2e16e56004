# Page file helpers that need no display: paths the pages give and the command file format.
add_library(qs_page_files STATIC command_file.cpp page_paths.cpp)
target_link_libraries(qs_page_files PUBLIC Qt5::Core qs_common)
