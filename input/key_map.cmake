# Key map and command tasks.
target_sources(qs_input PRIVATE ${CMAKE_CURRENT_LIST_DIR}/key_map.cpp)
target_link_libraries(qs_input PUBLIC Qt5::Core PRIVATE qs_page_xml pugixml::pugixml)
