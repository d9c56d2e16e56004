# The application shell: application object, single instance, main window and its page functions.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
add_library(qs_app STATIC
  application.cpp
  channel_log.cpp
  crash_hook.cpp
  device_watcher.cpp
  page_dialogs.cpp
  private_temp.cpp
  ps_application.cpp
  pop_widget.cpp
  ps_main_window.cpp
  session_end.cpp
  system_tray.cpp
  window_shadows.cpp
  window.cpp
  window_placement.cpp
  window_dofunc.cpp
  window_files.cpp
  window_sound.cpp
  window_views.cpp
  window_input.cpp
  window_update.cpp
  application_update.cpp)
target_link_libraries(qs_app PUBLIC
  qs_common qs_page_xml qs_page_query qs_edition qs_page_files qs_page_answers qs_page_request qs_browser qs_cef qs_device qs_input qs_update qs_update_ui qs_resources qs_win
  qs_audio qs_language qs_crash qs_window_parts Qt5::Multimedia
  Qt5::Widgets Qt5::Network PkgConfig::XCB PRIVATE pugixml::pugixml)

add_executable(QuarvelSkytrel main.cpp)
target_link_libraries(QuarvelSkytrel PRIVATE qs_app)
add_dependencies(QuarvelSkytrel XmlQuery)  # runs it beside itself for the pages' queries
