# Window handles, placement and moves over Qt widgets.
target_sources(qs_win PRIVATE ${CMAKE_CURRENT_LIST_DIR}/window.cpp)
target_link_libraries(qs_win PUBLIC Qt5::Widgets)
