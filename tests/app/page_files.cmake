# Page file helpers without a display: paths the pages give, command files.
qs_add_test(NAME test_page_file_helpers SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_page_file_helpers.cpp LIBS qs_page_files qs_page_xml qs_common)
qs_add_fuzzer(NAME fuzz_command_file SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_command_file.cpp LIBS qs_page_files SECONDS 15)
qs_add_fuzzer(NAME fuzz_page_xml SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_page_xml.cpp LIBS qs_page_xml SECONDS 15
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz_seed_page_xml)
# The readers of page queries with the program's query worker.
qs_add_test(NAME test_page_query_readers SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_page_query_readers.cpp
  LIBS qs_page_query qs_test_support)
add_dependencies(test_page_query_readers XmlQuery)
