# The main window's geometry and shadow pictures, checked without a display.
qs_add_test(NAME test_frameless_geometry SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_frameless_geometry.cpp
  LIBS qs_window_parts)
qs_add_test(NAME test_shadow_painter SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_shadow_painter.cpp
  LIBS qs_window_parts qs_resources)
