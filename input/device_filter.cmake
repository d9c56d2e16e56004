# Mouse-button filter.
target_sources(qs_input PRIVATE ${CMAKE_CURRENT_LIST_DIR}/device_filter.cpp ${CMAKE_CURRENT_LIST_DIR}/device_filter.h)
target_link_libraries(qs_input PUBLIC qs_interception)
