# Edition settings and key code table: lint of the built-in tables and the loaders' edge cases.
qs_add_test(NAME test_edition_config SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_edition_config.cpp
  LIBS qs_edition qs_resources pugixml::pugixml)

# Answers to page requests: the reply channel's references (no display; runs under the sanitizers).
qs_add_test(NAME test_page_answers SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_page_answers.cpp LIBS qs_page_answers)
