# Program starts, local files and the pointer position for the command player.
target_sources(qs_win PRIVATE ${CMAKE_CURRENT_LIST_DIR}/programs.cpp)
target_link_libraries(qs_win PUBLIC Qt5::Gui)
