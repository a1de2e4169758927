#pragma once
// File reading and writing shared by the tools and benchmarks: a whole file into memory,
// a whole buffer out to a file, and 16-bit stereo PCM WAV output (the
// canonical 44-byte header, then little-endian samples whatever the host's byte order).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

// Length of the header that wav_header writes.
constexpr size_t WAV_HEADER_BYTES = 44;

// Appends the whole of the file at path to bytes; false (errno set) when it cannot be
// opened or read, or (errno EFBIG) when it holds more than limit bytes.
bool read_file(const char* path, std::vector<uint8_t>& bytes, size_t limit = SIZE_MAX);
// Writes bytes as the whole of the file at path, replacing it; false when any step fails.
bool write_file(const char* path, const std::vector<uint8_t>& bytes);
// Fills header (WAV_HEADER_BYTES) for frame_count 16-bit stereo frames at rate frames per second.
void wav_header(uint8_t* header, uint32_t frame_count, uint32_t rate);
// frame_count interleaved stereo frames as little-endian samples, 4 x frame_count bytes.
void wav_frame_bytes(const int16_t* frames, size_t frame_count, uint8_t* bytes);
// Writes frame_count interleaved stereo frames as little-endian samples; false on a short
// write.
bool write_wav_frames(FILE* out, const int16_t* frames, size_t frame_count);
