// Look-ups in the tool table.
#include "tools.h"

const ToolRow* FindTool(uint8_t code) {
    // The reference matters: &t must point into kTools itself, because ToolEntry subtracts the
    // table's start from it.
    for (const ToolRow& t : kTools)
        if (t.code == code) return &t;
    return nullptr;
}

const ToolRow* ToolOnButton(int tab, int k) {
    for (const ToolRow& t : kTools)
        if (t.tab == tab && t.button == k) return &t;
    return nullptr;
}

const ToolRow* ToolForKey(int vk) {
    for (const ToolRow& t : kTools)
        if (t.key == vk) return &t;
    // Reached for any key but '1' to '7'.
    return nullptr;
}
