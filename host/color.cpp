// System colour table.
#include "host/color.h"

#include <array>
#include <atomic>

namespace ornel {

namespace {
// Indexed by the low byte of a negative TColor. The entries are atomic so that OXSetSystemColor
// can change them while other threads convert colours.
std::array<std::atomic<TColor>, 25> gSysColors = {0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464,
                                                  0x000000, 0x000000, 0x000000, 0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xD77800,
                                                  0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF,
                                                  0x696969, 0xE3E3E3, 0x000000, 0xE1FFFF};
}

TColor ColorToRGB(TColor color) {
    // A negative colour names a system colour by its low byte: a low byte of 5 reads entry 5. An
    // index past the 25 entries yields 0.
    if (color < 0) {
        const unsigned idx = static_cast<unsigned>(color) & 0xFF;
        return idx < gSysColors.size() ? gSysColors[idx].load() : 0;
    }
    return color;
}

void OXSetSystemColor(int index, TColor rgb) {
    // Indices out of range are ignored. The top byte is masked off, so every stored entry stays a
    // non-negative RGB value.
    if (index >= 0 && index < int(gSysColors.size())) gSysColors[index] = rgb & 0xFFFFFF;
}

}  // namespace ornel
