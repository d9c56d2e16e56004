# Command player.
target_sources(qs_input PRIVATE ${CMAKE_CURRENT_LIST_DIR}/command_exec.cpp ${CMAKE_CURRENT_LIST_DIR}/command_clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_exec.h)
target_link_libraries(qs_input PUBLIC qs_win Qt5::Core)
