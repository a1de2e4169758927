# intro_music: the module loader, the replayer and the mixer; no platform library.
add_library(intro_music STATIC loader.cpp replayer.cpp mixer.cpp mix_kernels.cpp
  mix_kernels_x86.cpp mix_kernels_neon.cpp)
target_include_directories(intro_music PUBLIC ${PROJECT_SOURCE_DIR}/src)

# intro_embedded_module: load_module() over the module compiled into the program. Kept
# apart so that code that never calls it does not need the module file.
add_library(intro_embedded_module STATIC embedded_module.cpp)
target_link_libraries(intro_embedded_module PUBLIC intro_music intro_module_asset)
