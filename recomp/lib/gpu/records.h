// The records of the graphics library: VRAM rectangles, GPU packets, the two environments,
// the image header's summary and the debug font's stream record.
#pragma once
#include "runtime/guest/fields.h"

// vram_rect: x, y, width, height; the x/y word (y in the upper half) and the w/h word go to
// the GPU unchanged.
constexpr field<int16_t> RECT_X{0};
constexpr field<int16_t> RECT_Y{2};
constexpr field<int16_t> RECT_W{4};
constexpr field<int16_t> RECT_H{6};
constexpr field<uint32_t> RECT_XY{0};
constexpr field<uint32_t> RECT_WH{4};
constexpr uint32_t RECT_SIZE = 8;

// gpu_packet: a tag (link in bits 0-23, length in byte 3), then the command words.
constexpr field<uint32_t> PACKET_TAG{0};
constexpr field<uint8_t> PACKET_LENGTH{3};
constexpr field_array<uint32_t> PACKET_WORD{4, 16}; // command word i at 4 + 4 i
constexpr field<uint8_t> PACKET_CODE{7};            // the first command word's code
constexpr uint32_t PACKET_LINK_MASK = 0x00FFFFFFu;
constexpr uint32_t PACKET_END = 0x00FFFFFFu; // the end-of-list link

// display_environment (20 bytes).
constexpr field<int16_t> DISP_X{0}; // the display area in VRAM
constexpr field<int16_t> DISP_Y{2};
constexpr field<int16_t> DISP_W{4};
constexpr field<int16_t> DISP_H{6};
constexpr field_array<int16_t> DISP_AREA{0, 4};
constexpr field<int16_t> DISP_SCREEN_X{8}; // the picture on the television
constexpr field<int16_t> DISP_SCREEN_Y{10};
constexpr field<int16_t> DISP_SCREEN_W{12};
constexpr field<int16_t> DISP_SCREEN_H{14};
constexpr field_array<int16_t> DISP_SCREEN{8, 4};
constexpr field<uint8_t> DISP_INTERLACE{16};
constexpr field<uint8_t> DISP_24BIT{17};
constexpr field<uint8_t> DISP_VIDEO_MODE{18};
constexpr field<uint8_t> DISP_SPARE{19};
constexpr field<uint32_t> DISP_FLAGS{16}; // the four flag bytes as one word
constexpr uint32_t DISPLAY_ENV_SIZE = 20;

// draw_environment (92 bytes).
constexpr field<int16_t> DRAW_CLIP_X{0};
constexpr field<int16_t> DRAW_CLIP_Y{2};
constexpr field<int16_t> DRAW_CLIP_W{4};
constexpr field<int16_t> DRAW_CLIP_H{6};
constexpr field<int16_t> DRAW_OFFSET_X{8};
constexpr field<int16_t> DRAW_OFFSET_Y{10};
constexpr uint32_t DRAW_WINDOW = 12; // a vram_rect
constexpr field<uint16_t> DRAW_TPAGE{20};
constexpr field<uint8_t> DRAW_DITHER{22};
constexpr field<uint8_t> DRAW_ON_DISPLAY{23};
constexpr field<uint8_t> DRAW_FILL{24};
constexpr field<uint8_t> DRAW_FILL_R{25};
constexpr field<uint8_t> DRAW_FILL_G{26};
constexpr field<uint8_t> DRAW_FILL_B{27};
constexpr uint32_t DRAW_PACKET = 28; // 64 bytes
constexpr uint32_t DRAW_PACKET_SIZE = 64;
constexpr uint32_t DRAW_ENV_SIZE = 92;

// tim_image_info (28 bytes), and a TIM block's header.
constexpr field<uint32_t> TIM_FLAGS{0};
constexpr field_array<uint16_t> TIM_PIXEL_RECT{4, 4};
constexpr field<uint32_t> TIM_PIXEL_DATA{12};
constexpr field_array<uint16_t> TIM_CLUT_RECT{16, 4};
constexpr field<uint32_t> TIM_CLUT_DATA{24};
constexpr field<uint32_t> BLOCK_LENGTH{0};
constexpr field_array<uint16_t> BLOCK_RECT{4, 4};
constexpr uint32_t BLOCK_DATA = 12;

// debug_text_stream (48 bytes).
constexpr uint32_t STREAM_BACKGROUND = 0; // a 3-word rectangle packet
constexpr field<uint8_t> STREAM_BG_R{4};
constexpr field<uint8_t> STREAM_BG_G{5};
constexpr field<uint8_t> STREAM_BG_B{6};
constexpr field<int16_t> STREAM_X{8};
constexpr field<int16_t> STREAM_Y{10};
constexpr field<int16_t> STREAM_W{12};
constexpr field<int16_t> STREAM_H{14};
constexpr uint32_t STREAM_DRAW_MODE = 16; // a 2-word draw-mode packet
constexpr field<int32_t> STREAM_CAPACITY{28};
constexpr field<uint32_t> STREAM_SPRITES{32};
constexpr field<uint32_t> STREAM_TEXT{36};
constexpr field<int32_t> STREAM_COUNT{40};
constexpr field<int32_t> STREAM_NO_WIDTH{44};
constexpr uint32_t STREAM_SIZE = 48;
constexpr field<uint16_t> SPRITE_CLUT{14};
constexpr uint32_t SPRITE_SIZE = 16;
