# Keyboard capture (the low-level keyboard hook) over an X11 keyboard grab; posted window messages.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
target_sources(qs_win PRIVATE ${CMAKE_CURRENT_LIST_DIR}/key_capture.cpp)
target_link_libraries(qs_win PUBLIC Qt5::Widgets PRIVATE PkgConfig::XCB)
