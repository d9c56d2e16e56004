# The main window's geometry and shadow pictures: no window needed, so they build and test anywhere.
add_library(qs_window_parts STATIC frameless_geometry.cpp shadow_painter.cpp)
target_link_libraries(qs_window_parts PUBLIC Qt5::Gui)
