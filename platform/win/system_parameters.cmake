# Mouse settings (SystemParametersInfoW), kept where the desktop keeps them: the X server, GNOME's
# settings (GIO) and the program's own Qt style hints.
pkg_check_modules(QS_GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(QS_X11 REQUIRED IMPORTED_TARGET x11)
target_sources(qs_win PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/desktop_mouse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop_mouse.h
  ${CMAKE_CURRENT_LIST_DIR}/system_parameters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_parameters.h)
target_link_libraries(qs_win PRIVATE Qt5::Gui PkgConfig::QS_GIO PkgConfig::QS_X11)
