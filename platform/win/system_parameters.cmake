# Mouse settings (SystemParametersInfoW), kept where the desktop keeps them: the X server, GNOME's
# settings (GIO) and the program's own Qt style hints.
pkg_check_modules(QS_GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(QS_GLIB REQUIRED IMPORTED_TARGET glib-2.0)
pkg_check_modules(QS_X11 REQUIRED IMPORTED_TARGET x11)
target_sources(qs_win PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/desktop_mouse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop_mouse.h
  ${CMAKE_CURRENT_LIST_DIR}/system_parameters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_parameters.h)
# GIO is loaded on first use (desktop_mouse.cpp): only its headers here; glib (g_free) is mapped anyway.
target_include_directories(qs_win PRIVATE $<TARGET_PROPERTY:PkgConfig::QS_GIO,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_options(qs_win PRIVATE $<TARGET_PROPERTY:PkgConfig::QS_GIO,INTERFACE_COMPILE_OPTIONS>)
target_link_libraries(qs_win PRIVATE Qt5::Gui PkgConfig::QS_GLIB PkgConfig::QS_X11)
