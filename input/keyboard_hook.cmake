# Keyboard capture for the page.
target_sources(qs_input PRIVATE ${CMAKE_CURRENT_LIST_DIR}/keyboard_hook.cpp)
