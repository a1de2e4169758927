# intro_audio_offline: the output's functions without a sound server (tools and tests).
add_library(intro_audio_offline STATIC audio_offline.cpp)
target_include_directories(intro_audio_offline PUBLIC ${PROJECT_SOURCE_DIR}/src)

# intro_audio_pulse: the program's PulseAudio output and write callback.
add_library(intro_audio_pulse STATIC audio_output.cpp)
target_include_directories(intro_audio_pulse PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(intro_audio_pulse PUBLIC intro_music PkgConfig::PULSE Threads::Threads)
