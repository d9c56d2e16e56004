# Edition settings and key code table: lint of the built-in tables and the loaders' edge cases.
qs_add_test(NAME test_edition_config SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_edition_config.cpp
  LIBS qs_edition qs_resources pugixml::pugixml)
