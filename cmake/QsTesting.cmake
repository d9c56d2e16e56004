# qs_add_test(NAME name SOURCES ... LIBS ... [GUI] [LABELS ...] [ENV ...])
# A GUI test shows pages in Qt WebEngine and runs under Xvfb (label "gui"); the sanitizer build skips it.
function(qs_add_test)
  cmake_parse_arguments(T "GUI" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  if(T_GUI AND NOT QS_GUI)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set(labels ${T_LABELS})
  if(T_GUI)
    list(APPEND labels gui)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QS_RUNTIME_DIR=${QS_RUNTIME_DIR};QS_SOURCE_DIR=${CMAKE_SOURCE_DIR};QTWEBENGINE_DISABLE_SANDBOX=1;${T_ENV}")
  if(labels)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${labels}")
  endif()
endfunction()

# qs_add_fuzzer(NAME name SOURCES ... LIBS ... [CORPUS dir] [SECONDS s] [LEAK_PASS])
# Built only with QS_FUZZ; CTest runs it for a bounded time (label "fuzz").
# LEAK_PASS: for a fuzzer whose leak suppression needs the full unwinder on every allocation (it names
# a frame of a library built without frame pointers), which makes fuzzing several times slower. It
# fuzzes with the fast unwinder and no leak checks; then <name>_leaks runs the corpus and the seeds
# once with the fuzzer's own settings (full unwinder, suppression), where a leak of ours fails it.
function(qs_add_fuzzer)
  cmake_parse_arguments(F "LEAK_PASS" "NAME;CORPUS;SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT QS_FUZZ)
    return()
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 30)
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-bin)
  set(corpus ${CMAKE_BINARY_DIR}/fuzz-corpus/${F_NAME})
  file(MAKE_DIRECTORY ${corpus})
  set(seed_args)
  if(F_CORPUS)
    set(seed_args ${F_CORPUS})
  endif()
  if(NOT F_LEAK_PASS)
    add_test(NAME ${F_NAME} COMMAND ${F_NAME} -max_total_time=${F_SECONDS} -rss_limit_mb=2048 ${corpus} ${seed_args})
    set_tests_properties(${F_NAME} PROPERTIES LABELS fuzz TIMEOUT ${F_SECONDS}0)
    return()
  endif()
  # The environment overrides the fuzzer's built-in options; leaks are looked for only in the pass after.
  add_test(NAME ${F_NAME} COMMAND ${F_NAME} -max_total_time=${F_SECONDS} -rss_limit_mb=2048 -detect_leaks=0
    ${corpus} ${seed_args})
  set_tests_properties(${F_NAME} PROPERTIES LABELS fuzz TIMEOUT ${F_SECONDS}0
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:fast_unwind_on_malloc=1")
  # -runs=0: every input of the corpus and the seeds runs once, nothing new is made.
  add_test(NAME ${F_NAME}_leaks COMMAND ${F_NAME} -runs=0 -rss_limit_mb=2048 ${corpus} ${seed_args})
  set_tests_properties(${F_NAME}_leaks PROPERTIES LABELS fuzz TIMEOUT ${F_SECONDS}0 DEPENDS ${F_NAME})
endfunction()
