// Byte layout of a PCBoard message base and its two indexes.
//
// The base is a sequence of 128-byte blocks numbered from 1. Block 1 is the
// base header; each message is a header block followed by its text blocks.
// Text lines end with E3h and the last block is padded with blanks. Numbers
// marked MBF are 4-byte Microsoft Binary Format values (common/coding.h).
//
// <base>.NDX: one MBF block number per message number, from the lowest
// number on: the entry of message m lies at (m - lowest) * 4.
// <base>.IDX (PCBoard 15): one 64-byte record per message number, from the
// lowest number on, at (m - lowest) * 64. Its integers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/config_layout.h"

namespace zel::msgbase {

using layout::Field;

constexpr size_t kBlockSize = 128;
// The block count of a message header is one byte and counts the header.
constexpr size_t kMaxTextBlocks = 254;
constexpr size_t kMaxTextBytes = kMaxTextBlocks * kBlockSize;
constexpr char kLineEnd = '\xE3';
constexpr char kTextPad = ' ';

namespace base {
constexpr Field kHighest{0, 4};   // MBF
constexpr Field kLowest{4, 4};    // MBF
constexpr Field kActive{8, 4};    // MBF, number of active messages
constexpr Field kCallers{12, 4};  // MBF, main base only
// "LOCKED" for old PCBoards; newer ones lock these bytes of the file instead.
constexpr Field kLockField{16, 6};
constexpr Field kReserved{22, 106};
static_assert(kReserved.offset + kReserved.width == kBlockSize);
}  // namespace base

namespace message {
constexpr Field kStatus{0, 1};
constexpr Field kNumber{1, 4};     // MBF
constexpr Field kReference{5, 4};  // MBF
constexpr Field kBlocks{9, 1};     // text blocks + 1
constexpr Field kDate{10, 8};      // MM-DD-YY
constexpr Field kTime{18, 5};      // HH:MM
constexpr Field kTo{23, 25};
constexpr Field kReplyDate{48, 4};  // MBF YYMMDD
constexpr Field kReplyTime{52, 5};
constexpr Field kReplyStatus{57, 1};
constexpr Field kFrom{58, 25};
constexpr Field kSubject{83, 25};
constexpr Field kPassword{108, 12};
constexpr Field kActiveFlag{120, 1};
constexpr Field kEchoFlag{121, 1};
constexpr Field kReserved{122, 6};
static_assert(kReserved.offset + kReserved.width == kBlockSize);

constexpr char kPrivate = '*';
constexpr char kPublic = ' ';
constexpr uint8_t kActiveMessage = 0xE1;
constexpr char kEchoed = 'E';
}  // namespace message

namespace ndx {
constexpr size_t kEntrySize = 4;  // MBF block number of the message header
}  // namespace ndx

namespace idx {
constexpr size_t kRecordSize = 64;
constexpr Field kOffset{0, 4};  // byte offset of the message header; negative when killed
constexpr Field kNumber{4, 4};
constexpr Field kTo{8, 25};  // upper case
constexpr Field kFrom{33, 25};
constexpr Field kStatus{58, 1};
constexpr Field kDate{59, 2};  // days since 31 December 1899
constexpr Field kReserved{61, 3};
static_assert(kReserved.offset + kReserved.width == kRecordSize);
}  // namespace idx

}  // namespace zel::msgbase
