# intro_module_builder: module images built in memory from readable descriptions, for the
# music tests, the robustness run and any test that needs a small module.
add_library(intro_module_builder STATIC module_builder.cpp)
target_include_directories(intro_module_builder PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
