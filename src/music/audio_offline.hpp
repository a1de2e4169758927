#pragma once
// The audio output without a sound server, for tools and tests: linked instead of the
// PulseAudio output, it offers the same functions over a stream that exists only as a flag.
// Sample frames are made by whoever drives the player (make_frames), not by a server's
// requests.

// Whether the stand-in stream counts as present and uncorked; open_audio makes it
// present, resume_stream uncorks it.
extern bool offline_stream_open;
extern bool offline_stream_uncorked;
