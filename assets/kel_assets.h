// The program's embedded art: every GIF of assets/gif/ and the window icon, compiled in as constant data.
#pragma once
#include <cstdint>

struct KEL_Asset {
    const char* name;            // file name without ".gif"
    const unsigned char* data;
    uint32_t size;               // bytes
};

extern const KEL_Asset kel_assets[];
extern const int kel_nassets;

// Size in bytes of an embedded image given its data pointer; 0 when it is not one of ours.
uint32_t KEL_AssetSize(const void* data);

// The application icon as a PNG (assets/icons/tiltsandbox-64.png), shown as the window's icon.
extern const unsigned char kel_icon_png[];
extern const uint32_t kel_icon_png_size;

extern const unsigned char menu_bar[];
extern const unsigned char menu_tabicons[];
extern const unsigned char menu_move[];
extern const unsigned char menu_plot[];
extern const unsigned char menu_save[];
extern const unsigned char menu_play[];
extern const unsigned char menu_secondary[];
extern const unsigned char menu_gravity[];
extern const unsigned char menu_scrollbar[];
extern const unsigned char numbers[];
extern const unsigned char quit[];
extern const unsigned char pin[];
extern const unsigned char save_back[];
extern const unsigned char save_buttons[];
extern const unsigned char newfile[];
