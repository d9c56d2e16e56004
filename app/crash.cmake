# The crash hook: the crash handler installed with the application folder and the reporter beside it.
add_library(qs_crash STATIC ${CMAKE_CURRENT_LIST_DIR}/breakpad_qt.cpp)
target_link_libraries(qs_crash PUBLIC qs_breakpad qs_common Qt5::Core)
