# The timeline and the text pages on a real context, with the offline audio stand-in.
add_library(intro_scene_rig STATIC ${CMAKE_CURRENT_LIST_DIR}/scene_rig.cpp)
target_include_directories(intro_scene_rig PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(intro_scene_rig PUBLIC intro_scenes intro_textures intro_gl_context
                      intro_audio_offline intro_module_builder)

foreach(group timeline text_pages)
  add_executable(test_${group} ${CMAKE_CURRENT_LIST_DIR}/test_${group}.cpp)
  target_link_libraries(test_${group} PRIVATE intro_scene_rig GTest::gtest_main)
  gtest_discover_tests(test_${group} DISCOVERY_MODE PRE_TEST)
endforeach()
