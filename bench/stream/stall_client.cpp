// stall_client: the intro's own audio output (the same source file, the same stream,
// buffer and write path) fed with a frame counter instead of the music, for a recording
// of the sink to tell exactly which frames reached the server and in what order. It opens
// the stream, uncorks it at once, runs for the given seconds and prints how many frames it
// made; status 1 when no stream could be opened.
//   stall_client SECONDS
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "music/audio_output.hpp"
#include "music/module.hpp"

extern uint32_t next_frame;  // counter_frames.cpp: frames made so far

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  open_audio();
  active_player.store(&module_player, std::memory_order_release);
  resume_stream();
  if (!stream_is_playing()) return 1;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  std::printf("made %u frames\n", next_frame);
  return 0;
}
