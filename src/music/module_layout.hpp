#pragma once
// The ProTracker module image, byte by byte: where its parts start, the fields of a sample
// header, and the periods of the notes. The loader and the replayer read this layout; the
// module compiler (tools/modc) and the tests' module builder write it.
//   period: the note's pitch as the tracker stores it, the length of one output step in
//           the Amiga's clock ticks (lower is higher)
#include <cstddef>
#include <cstdint>

// Byte offsets in the image.
constexpr size_t TITLE_BYTES = 20;        // the title, zero padded
constexpr size_t SAMPLE_HEADERS_AT = 20;  // 31 sample headers follow the title
constexpr size_t SAMPLE_HEADER_BYTES = 30;
constexpr size_t SONG_LENGTH_AT = 950;    // order positions in the song
constexpr size_t RESTART_AT = 951;        // written as 127, never read
constexpr size_t ORDER_TABLE_AT = 952;    // 128 pattern numbers
constexpr size_t SIGNATURE_AT = 1080;     // four characters: "M.K.", "FLT4", "8CHN" ...
constexpr size_t PATTERN_DATA_AT = 1084;  // the patterns, then the sample data
// Byte offsets in a sample header (all 16-bit values big-endian, lengths in words).
constexpr size_t HEADER_LENGTH_AT = 22;
constexpr size_t HEADER_FINETUNE_AT = 24;  // low nibble, 8 to 15 standing for -8 to -1
constexpr size_t HEADER_VOLUME_AT = 25;
constexpr size_t HEADER_LOOP_START_AT = 26;
constexpr size_t HEADER_LOOP_LENGTH_AT = 28;
constexpr size_t CELL_BYTES = 4;  // one channel of one pattern row

// Finetune-0 periods of the notes C to B of octaves 0 to 4 (octaves 1 to 3 are the
// classic three; 0 and 4 extend them by the same ratios).
constexpr int NOTE_OCTAVES = 5;
extern const uint16_t NOTE_PERIODS[NOTE_OCTAVES][12];
