# The main window's geometry and shadow pictures, checked without a display.
qs_add_test(NAME test_frameless_geometry SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_frameless_geometry.cpp
  LIBS qs_window_parts)
qs_add_test(NAME test_shadow_painter SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_shadow_painter.cpp
  LIBS qs_window_parts qs_resources)
if(QS_GUI AND TARGET qs_app)
  # On a private X server of its own, with window and compositing managers started by the test.
  qs_add_test(NAME test_frameless_window GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_frameless_window.cpp
    LIBS qs_app qs_test_support TIMEOUT 300)
endif()
if(QS_GUI AND TARGET qs_app)
  find_package(Qt5 5.15 REQUIRED COMPONENTS DBus)
  qs_add_test(NAME test_system_tray GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_system_tray.cpp
    LIBS qs_app qs_test_support Qt5::DBus xcb)
  qs_add_test(NAME test_dialog_language GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_dialog_language.cpp LIBS qs_app)
endif()
