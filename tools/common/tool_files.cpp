/*
 * Moves whole files between disk and memory and lays out 16-bit stereo WAV data. Header fields and
 * samples are stored low byte first whatever the host's byte order, with a direct copy where the
 * host already matches.
 */
#include "tool_files.hpp"

#include <bit>
#include <cerrno>
#include <cstring>

static constexpr size_t READ_CHUNK_BYTES = 65536;
static constexpr size_t WRITE_CHUNK_FRAMES = 4800;  // 0.1 s at 48 kHz per fwrite

// Low byte first: 0x1234 is stored as 34 12.
static void put_u16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

static void put_u32(uint8_t* at, uint32_t value) {
  put_u16(at, value & 0xFFFF);
  put_u16(at + 2, value >> 16);
}

// Appends to bytes without clearing it. Exactly limit bytes are accepted; on failure the chunks
// read before it stay in bytes.
bool read_file(const char* path, std::vector<uint8_t>& bytes, size_t limit) {
  FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  uint8_t buffer[READ_CHUNK_BYTES];
  size_t got;
  size_t read = 0;
  bool ok = true;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    read += got;
    if (read > limit) {
      ok = false;
      break;
    }
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  const bool too_long = !ok;
  ok = ok && !std::ferror(file);
  // Saved before fclose, which may change errno, so the caller sees the reason for the read's
  // failure.
  const int error = errno;
  std::fclose(file);
  errno = too_long ? EFBIG : error;
  return ok;
}

bool write_file(const char* path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose comes first so that the file is closed even after a short write; it also flushes
  // buffered data, so its result counts too.
  return std::fclose(file) == 0 && ok;
}

void wav_header(uint8_t* header, uint32_t frame_count, uint32_t rate) {
  uint32_t data_bytes = frame_count * 4;
  std::memcpy(header, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 header bytes less 8 is 36. For 48000
  // frames, data_bytes is 192000 and this field 192036.
  put_u32(header + 4, 36 + data_bytes);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  put_u32(header + 16, 16);        // format chunk length
  put_u16(header + 20, 1);         // PCM
  put_u16(header + 22, 2);         // channels
  put_u32(header + 24, rate);      // frames per second
  put_u32(header + 28, rate * 4);  // bytes per second
  put_u16(header + 32, 4);         // bytes per frame
  put_u16(header + 34, 16);        // bits per sample
  std::memcpy(header + 36, "data", 4);
  put_u32(header + 40, data_bytes);
}

void wav_frame_bytes(const int16_t* frames, size_t frame_count, uint8_t* bytes) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(bytes, frames, 4 * frame_count);
    return;
  }
  // Two samples per frame; the cast keeps the bit pattern, so -2 becomes FE FF.
  for (size_t i = 0; i < frame_count * 2; ++i)
    put_u16(bytes + 2 * i, static_cast<uint16_t>(frames[i]));
}

bool write_wav_frames(FILE* out, const int16_t* frames, size_t frame_count) {
  // On a little-endian host the values are already in the file's order, left first.
  if constexpr (std::endian::native == std::endian::little)
    return std::fwrite(frames, 4, frame_count, out) == frame_count;
  uint8_t bytes[WRITE_CHUNK_FRAMES * 4];
  // 10000 frames go out as 4800, 4800 and 400. A short write returns false with the earlier chunks
  // already handed to out.
  for (size_t done = 0; done < frame_count;) {
    size_t chunk = frame_count - done < WRITE_CHUNK_FRAMES ? frame_count - done
                                                           : WRITE_CHUNK_FRAMES;
    for (size_t i = 0; i < chunk * 2; ++i)
      put_u16(bytes + 2 * i, static_cast<uint16_t>(frames[2 * done + i]));
    if (std::fwrite(bytes, 4, chunk, out) != chunk) return false;
    done += chunk;
  }
  return true;
}
