# Mouse settings (SystemParametersInfoW), kept in a per-user settings file.
target_sources(qs_win PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/system_parameters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_parameters.h)
