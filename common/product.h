// The product's name, versions and notice, as both programs show them.
#pragma once

namespace zel {

inline constexpr char kProductName[] = "Zeltran";
inline constexpr char kVersion[] = "2.3";
inline constexpr char kCompiled[] = "1/22/93";
// The maker's notice, in both banners and at the end of every arrival message.
inline constexpr char kMakersNotice[] = "(c) The Zeltran developers";
inline constexpr char kManagerTitle[] = "Configuration file manager";
inline constexpr char kManagerVersion[] = "1.0";

}  // namespace zel
