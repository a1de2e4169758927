#pragma once
// The PulseAudio output's writing side (audio_writing.cpp), for its set-up
// (audio_output.cpp), which registers on_stream_write (audio_output.hpp) and the underflow
// callback below on the stream. See audio_output.hpp for the read index, the write index
// and an underflow.
#include <pulse/pulseaudio.h>

// The stream's underflow callback: the server has run out of sample frames.
void on_stream_underflow(pa_stream* stream, void* user_data);
// Makes the timer that spaces the readings of the server's indexes after an underflow, on
// the stream's main loop. Called once the stream is ready, before the audio thread starts.
void prepare_underflow_readings(pa_stream* stream);
