#pragma once
// The data compiled into the program: the files under assets/, byte for byte.
// Each array comes with its length in bytes; the pages carry one more byte, a terminating zero.
#include <cstdint>

extern const unsigned char module_image[];  // the tracker module, ProTracker layout
extern const int32_t module_image_size;

extern const unsigned char banner_bmp[];  // 64 x 16, 1 bit per pixel
extern const int32_t banner_bmp_size;
extern const unsigned char cube_bmp[];  // 192 x 96, 1 bit per pixel: front A, front B, back
extern const int32_t cube_bmp_size;
extern const unsigned char strip_tile_a_bmp[];  // 16 x 16, 1-5-5-5
extern const int32_t strip_tile_a_bmp_size;
extern const unsigned char strip_tile_b_bmp[];  // 16 x 16, 1-5-5-5
extern const int32_t strip_tile_b_bmp_size;
extern const unsigned char font_bmp[];  // 256 x 128, 1-5-5-5: 32 x 8 cells of 8 x 16
extern const int32_t font_bmp_size;

extern const unsigned char page_1_text[];  // the four text pages, zero-terminated
extern const int32_t page_1_text_size;
extern const unsigned char page_2_text[];
extern const int32_t page_2_text_size;
extern const unsigned char page_3_text[];
extern const int32_t page_3_text_size;
extern const unsigned char page_4_text[];
extern const int32_t page_4_text_size;
