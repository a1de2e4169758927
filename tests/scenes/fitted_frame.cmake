# Whole frames drawn into framebuffers of other sizes, against the 640 x 480 frame.
add_executable(test_fitted_frame ${CMAKE_CURRENT_LIST_DIR}/test_fitted_frame.cpp)
target_link_libraries(test_fitted_frame PRIVATE intro_scene_rig GTest::gtest_main)
gtest_discover_tests(test_fitted_frame DISCOVERY_MODE PRE_TEST)
