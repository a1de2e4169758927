#pragma once
// One place that puts every scene variable back at its start value, for the rigs of the
// scene tests: every test of a binary then starts from the state a fresh process has,
// whether the tests run one per process (ctest) or all in one.

// The timeline, page, box, strip and banner variables as the program starts with them.
// The strip lists and the textures are the rigs' own business.
void reset_scene_variables();
