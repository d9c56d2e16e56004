# The interface language (no display needed), the music spectrum feed and the sound files beside the program.
add_library(qs_language STATIC ${CMAKE_CURRENT_LIST_DIR}/ui_language.cpp)
target_link_libraries(qs_language PUBLIC Qt5::Core qs_common)

if(QS_GUI)
  add_library(qs_audio STATIC ${CMAKE_CURRENT_LIST_DIR}/audio_data.cpp)
  target_link_libraries(qs_audio PUBLIC qs_zplay qs_browser Qt5::Core)

  set(QS_SOUND_FILES)
  foreach(sound online.wav:online alert.mp3:alert ttd.mp3:ttd)
    string(REPLACE ":" ";" parts ${sound})
    list(GET parts 0 file)
    list(GET parts 1 kind)
    add_custom_command(OUTPUT ${QS_RUNTIME_DIR}/${file}
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:qs_make_sound> ${kind} ${QS_RUNTIME_DIR}/${file}
      DEPENDS qs_make_sound
      COMMENT "Making the sound ${file}"
      VERBATIM)
    list(APPEND QS_SOUND_FILES ${QS_RUNTIME_DIR}/${file})
  endforeach()
  add_custom_target(qs_sounds ALL DEPENDS ${QS_SOUND_FILES})
endif()
