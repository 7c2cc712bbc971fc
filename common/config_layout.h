// Byte layout of the configuration file: a 313-byte header followed by
// areaCount records of 142 bytes. Integers are 16-bit little-endian.
#pragma once

#include <cstddef>

namespace zel::layout {

// A byte range inside a record; Record reads it as raw text or, for two-byte fields, as a 16-bit
// integer.
struct Field {
  size_t offset;
  size_t width;
};

constexpr size_t kHeaderSize = 313;
constexpr size_t kAreaRecordSize = 142;

namespace header {
// Each field starts where the one before ends (0 + 13 = 13, 13 + 4 = 17).
constexpr Field kNodeNumber{0, 13};
constexpr Field kReserved1{13, 4};
constexpr Field kPcbDatPath{17, 32};
constexpr Field kInboundDir{49, 32};
constexpr Field kDefaultDosDir{81, 32};
constexpr Field kDefaultPcbDir{113, 32};
constexpr Field kDefaultMsgBase{145, 32};
constexpr Field kDownloadTxt{177, 32};
constexpr Field kBatchFile{209, 32};
// From here through kAreaCount every field is one 16-bit integer; kAreaCount tells how many
// 142-byte records follow the header.
constexpr Field kListFileMode{241, 2};
constexpr Field kDuplicates{243, 2};
constexpr Field kImportType{245, 2};
constexpr Field kTicFiles{247, 2};
constexpr Field kDirFileDate{249, 2};
constexpr Field kLogging{251, 2};
constexpr Field kRcvdByLine{253, 2};
constexpr Field kDizChecking{255, 2};
constexpr Field kCrcChecking{257, 2};
constexpr Field kUnknownAreas{259, 2};
constexpr Field kAreaCount{261, 2};
constexpr Field kReserved2{263, 50};
}  // namespace header

namespace area {
constexpr Field kAreaName{0, 10};
constexpr Field kDosDir{10, 32};
constexpr Field kPcbDirFile{42, 32};
constexpr Field kAreaPassword{74, 8};
constexpr Field kMsgBase{82, 32};
constexpr Field kSendMsgsTo{114, 25};
// A single byte: "*" marks a private area.
constexpr Field kMsgSecurity{139, 1};
constexpr Field kEchoMsgs{140, 2};
}  // namespace area

// Only the end of each record's last field is checked, so a width change that no longer fills the
// record exactly stops the build.
static_assert(header::kReserved2.offset + header::kReserved2.width == kHeaderSize);
static_assert(area::kEchoMsgs.offset + area::kEchoMsgs.width == kAreaRecordSize);

}  // namespace zel::layout
