/*
 * Models playback as two flags, set by open_audio and then resume_stream.
 */
#include "music/audio_offline.hpp"
#include "music/audio_output.hpp"

bool offline_stream_open = false;
bool offline_stream_uncorked = false;

void open_audio() { offline_stream_open = true; }

bool stream_is_playing() { return offline_stream_open && offline_stream_uncorked; }

void resume_stream() {
  // A call before open_audio is dropped, not remembered.
  if (offline_stream_open) offline_stream_uncorked = true;
}
