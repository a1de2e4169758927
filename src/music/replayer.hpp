#pragma once
// The replayer: moves the song on one tick at a time and turns rows and effects into each
// channel's step and mix volume. Runs on the audio thread, inside the mixer, on the player
// that the mixer hands it; the forms without a player take the one published in
// active_player and do nothing while none is.
#include "music/module.hpp"

// Processes one tick of player.
void process_tick(ModulePlayer& player);
// Sets oscillator.value from its waveform, phase and depth; the random shape draws the
// player's next random number.
void update_oscillator(ModulePlayer& player, Oscillator& oscillator);

// The same for the player in active_player.
void process_tick();
void update_oscillator(Oscillator& oscillator);
