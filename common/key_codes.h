// The PC key codes every console delivers: one-character keys give their
// code (32-255 for typed characters), extended keys minus their PC scan code.
#pragma once

namespace zel {

constexpr int kNoKey = 0;
constexpr int kKeyBackspace = 8;
constexpr int kKeyTab = 9;
constexpr int kKeyEnter = 13;
constexpr int kKeyEsc = 27;
// F1 to F10 are -59 to -68.
constexpr int kKeyF1 = -59;
constexpr int kKeyHome = -71;
constexpr int kKeyUp = -72;
constexpr int kKeyPgUp = -73;
constexpr int kKeyLeft = -75;
constexpr int kKeyRight = -77;
constexpr int kKeyEnd = -79;
constexpr int kKeyDown = -80;
constexpr int kKeyPgDn = -81;
constexpr int kKeyIns = -82;
constexpr int kKeyDel = -83;

}  // namespace zel
