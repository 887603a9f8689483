#include "platform/linux/X11KeyCodes.h"

#include "platform/KeyEventSource.h"

#include <array>

namespace qorvel::X11KeyCodes {

namespace {

constexpr uint16_t none = 0xFFFF;

// Indexed by evdev code (linux/input-event-codes.h); value: macOS virtual key code.
constexpr std::array<uint16_t, 256> buildTable()
{
    std::array<uint16_t, 256> t{};
    for (auto &v : t)
        v = none;
    t[1] = 53; // Escape
    // 1 2 3 4 5 6 7 8 9 0 - =
    t[2] = 18; t[3] = 19; t[4] = 20; t[5] = 21; t[6] = 23; t[7] = 22;
    t[8] = 26; t[9] = 28; t[10] = 25; t[11] = 29; t[12] = 27; t[13] = 24;
    t[14] = 51; // BackSpace (macOS "Delete")
    t[15] = 48; // Tab
    // Q W E R T Y U I O P [ ]
    t[16] = 12; t[17] = 13; t[18] = 14; t[19] = 15; t[20] = 17; t[21] = 16;
    t[22] = 32; t[23] = 34; t[24] = 31; t[25] = 35; t[26] = 33; t[27] = 30;
    t[28] = 36; // Return
    t[29] = 59; // Control_L
    // A S D F G H J K L ; ' `
    t[30] = 0; t[31] = 1; t[32] = 2; t[33] = 3; t[34] = 5; t[35] = 4;
    t[36] = 38; t[37] = 40; t[38] = 37; t[39] = 41; t[40] = 39; t[41] = 50;
    t[42] = 56; // Shift_L
    t[43] = 42; // backslash
    // Z X C V B N M , . /
    t[44] = 6; t[45] = 7; t[46] = 8; t[47] = 9; t[48] = 11;
    t[49] = 45; t[50] = 46; t[51] = 43; t[52] = 47; t[53] = 44;
    t[54] = 60; // Shift_R
    t[55] = 67; // KP_Multiply
    t[56] = 58; // Alt_L (Option)
    t[57] = 49; // space
    t[58] = 57; // Caps_Lock
    // F1..F10
    t[59] = 122; t[60] = 120; t[61] = 99; t[62] = 118; t[63] = 96;
    t[64] = 97; t[65] = 98; t[66] = 100; t[67] = 101; t[68] = 109;
    t[69] = 71; // Num_Lock sits where the keypad Clear key is
    // Keypad 7 8 9 - 4 5 6 + 1 2 3 0 .
    t[71] = 89; t[72] = 91; t[73] = 92; t[74] = 78; t[75] = 86; t[76] = 87;
    t[77] = 88; t[78] = 69; t[79] = 83; t[80] = 84; t[81] = 85; t[82] = 82; t[83] = 65;
    t[86] = 10; // ISO key between Shift_L and Z
    t[87] = 103; t[88] = 111; // F11 F12
    t[89] = 94; // JIS Ro
    t[96] = 76; // KP_Enter
    t[97] = 62; // Control_R
    t[98] = 75; // KP_Divide
    t[100] = 61; // Alt_R / ISO_Level3_Shift (Right Option)
    t[102] = 115; t[103] = 126; t[104] = 116; // Home Up Prior
    t[105] = 123; t[106] = 124; // Left Right
    t[107] = 119; t[108] = 125; t[109] = 121; // End Down Next
    t[110] = 114; // Insert sits where the Help key is
    t[111] = 117; // Delete (macOS "Forward Delete")
    t[113] = 74; t[114] = 73; t[115] = 72; // mute, volume down, volume up
    t[117] = 81; // KP_Equal
    t[121] = 95; // KP_Separator (JIS keypad comma)
    t[124] = 93; // JIS Yen
    t[125] = 55; // Super_L (Left Command)
    t[126] = 54; // Super_R (Right Command)
    // F13..F20
    t[183] = 105; t[184] = 107; t[185] = 113; t[186] = 106;
    t[187] = 64; t[188] = 79; t[189] = 80; t[190] = 90;
    return t;
}

constexpr auto table = buildTable();

} // namespace

uint16_t macKeyCode(uint32_t keycode)
{
    if (keycode >= 8 && keycode - 8 < table.size() && table[keycode - 8] != none)
        return table[keycode - 8];
    return uint16_t(0x8000 + (keycode & 0x7FFF));
}

bool isModifierKey(uint16_t code)
{
    return code >= 54 && code <= 63;
}

uint64_t modifierFlag(uint16_t code)
{
    switch (code) {
    case 54: case 55: return ModifierFlag::command;
    case 56: case 60: return ModifierFlag::shift;
    case 57: return ModifierFlag::capsLock;
    case 58: case 61: return ModifierFlag::option;
    case 59: case 62: return ModifierFlag::control;
    case 63: return ModifierFlag::function;
    default: return 0;
    }
}

} // namespace qorvel::X11KeyCodes
