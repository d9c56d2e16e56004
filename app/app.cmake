# The application shell: application object, single instance, main window and its page functions.
add_library(qs_app STATIC
  application.cpp
  crash_hook.cpp
  device_watcher.cpp
  private_temp.cpp
  ps_application.cpp
  ps_main_window.cpp
  window.cpp
  window_dofunc.cpp
  window_update.cpp
  application_update.cpp)
target_link_libraries(qs_app PUBLIC
  qs_common qs_edition qs_browser qs_cef qs_device qs_input qs_update qs_update_ui qs_resources qs_win
  Qt5::Widgets Qt5::Network)

add_executable(QuarvelSkytrel main.cpp)
target_link_libraries(QuarvelSkytrel PRIVATE qs_app)
