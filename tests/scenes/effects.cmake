# The box, the tile strips and the banner, each step driven through its scene variables on
# a real OpenGL context. Each test runs in a process of its own, so every scene variable
# starts from its first value.
add_executable(scene_effect_tests
  ${CMAKE_CURRENT_LIST_DIR}/effects_rig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene_clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_cube.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_strips.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_banner.cpp)
target_include_directories(scene_effect_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/gfx)
target_link_libraries(scene_effect_tests PRIVATE intro_scenes intro_gl_context
                      intro_bmp_fixture GTest::gtest_main)
gtest_discover_tests(scene_effect_tests DISCOVERY_MODE PRE_TEST)
