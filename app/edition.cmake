# Edition settings and the key code table (read from the built-in resources).
add_library(qs_edition STATIC edition_config.cpp)
target_link_libraries(qs_edition PUBLIC Qt5::Core Qt5::Network qs_common PRIVATE qs_resources pugixml::pugixml)
