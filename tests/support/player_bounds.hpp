#pragma once
// The bounds that every pointer and count of a loaded player keeps, whatever image it was
// loaded from and however long it has played: the one check that the robustness run
// (tests/music/robustness.cpp) and the fuzz entry (tests/fuzz/module_fuzz.cpp) make
// between steps.
#include <cstddef>
#include <cstdint>
#include "music/module.hpp"

// The first bound of player that is broken, named in a few words, or null when all hold.
// image and size: the bytes the player was loaded from.
const char* broken_player_bound(const ModulePlayer& player, const uint8_t* image, size_t size);
