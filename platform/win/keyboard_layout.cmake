# Keyboard layouts (LoadKeyboardLayoutW), kept per process.
target_sources(qs_win PRIVATE ${CMAKE_CURRENT_LIST_DIR}/keyboard_layout.cpp)
