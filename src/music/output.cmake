# intro_audio_offline: the output's functions without a sound server (tools and tests).
add_library(intro_audio_offline STATIC audio_offline.cpp)
target_include_directories(intro_audio_offline PUBLIC ${PROJECT_SOURCE_DIR}/src)
