#pragma once
// The audio output: one PulseAudio playback stream, fed from the program's audio thread.
// A failed set-up leaves the output inert: stream_is_playing() is false for the rest of the
// run and resume_stream() does nothing.
//   sample frame: one left and one right sample, 4 bytes
//   read index:  where in the stream the server plays, in bytes; with no pre-buffering it
//                runs on in real time whatever the stream holds
//   write index: where the next sample frames go; what lands behind the read index is dropped
//   underflow:   the read index has caught up with the write index (a stall of the program
//                or of the server); every sample frame made is still heard, after a gap
#include <cstddef>

struct pa_stream;

// Connects, opens the stream corked and starts the audio thread; without a usable sound
// server it quietly leaves the program without sound.
void open_audio();
// True while the stream exists and is not corked.
bool stream_is_playing();
// Uncorks the stream, without waiting for the server. Nothing when there is no stream.
void resume_stream();
// The stream's write callback: the server asks for byte_count bytes of sample frames.
void on_stream_write(pa_stream* stream, size_t byte_count, void* user_data);
