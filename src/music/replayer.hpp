#pragma once
// The replayer: moves the song on one tick at a time and turns rows and effects into each
// channel's step and mix volume. Runs on the audio thread, inside the mixer.
#include "music/module.hpp"

// Processes one tick of the player in active_player.
void process_tick();
// Sets oscillator.value from its waveform, phase and depth.
void update_oscillator(Oscillator& oscillator);
