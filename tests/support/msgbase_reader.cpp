/*
 * Reads a PCBoard message base and its .NDX into plain structs that tests can check.
 * readMessageBase takes the highest, lowest and active numbers from the base's first 128-byte
 * block. It then walks the .NDX one 4-byte entry per number, and readMessage decodes the header
 * block each entry names, the text blocks behind it, and the lines split at E3h. readIdx cuts a
 * whole .IDX file into 64-byte records with little-endian integers. All files are read whole
 * through readHostFile.
 */
#include "tests/support/msgbase_reader.h"

#include <stdexcept>

#include "common/coding.h"
#include "tests/support/temp_dir.h"

namespace zel::testing {

namespace {

constexpr size_t kBlock = 128;
constexpr char kLineEnd = '\xE3';

const uint8_t* bytesAt(const std::string& data, size_t offset) {
  return reinterpret_cast<const uint8_t*>(data.data() + offset);
}

std::string withoutPadding(const std::string& s) {
  // Only trailing blanks go; an empty or all-blank field gives an empty string.
  size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

int32_t littleEndian(const std::string& data, size_t offset, size_t width) {
  uint32_t value = 0;
  // Byte i lands at bits 8*i, so the bytes 34h 12h at width 2 give 1234h.
  for (size_t i = 0; i < width; ++i) value |= uint32_t{bytesAt(data, offset)[i]} << (8 * i);
  return static_cast<int32_t>(value);
}

StoredMessage readMessage(const std::string& base, size_t at) {
  if (at + kBlock > base.size()) throw std::runtime_error("message header past the end of the base");
  StoredMessage m;
  m.header = base.substr(at, kBlock);
  m.status = m.header[0];
  m.number = decodeMbf(bytesAt(m.header, 1));
  m.blocks = static_cast<uint8_t>(m.header[9]);
  m.date = m.header.substr(10, 8);
  m.time = m.header.substr(18, 5);
  m.to = withoutPadding(m.header.substr(23, 25));
  m.from = withoutPadding(m.header.substr(58, 25));
  m.subject = withoutPadding(m.header.substr(83, 25));
  m.activeFlag = static_cast<uint8_t>(m.header[120]);
  m.echoFlag = static_cast<uint8_t>(m.header[121]);
  // The header's count includes the header block itself: blocks 3 means 2 text blocks, 256 bytes;
  // a count of 0 is taken as no text.
  const size_t textSize = (m.blocks > 0 ? m.blocks - 1 : 0) * kBlock;
  if (at + kBlock + textSize > base.size()) throw std::runtime_error("message text past the end of the base");
  m.text = base.substr(at + kBlock, textSize);
  size_t start = 0;
  // Each E3h ends a line and is not kept; "AB\xE3C\xE3" gives "AB" and "C".
  for (size_t end; (end = m.text.find(kLineEnd, start)) != std::string::npos; start = end + 1) {
    m.lines.push_back(m.text.substr(start, end - start));
  }
  const std::string rest = m.text.substr(start);
  // Text after the last E3h is kept only when it holds something besides blanks, so block padding
  // adds no line.
  if (rest.find_first_not_of(' ') != std::string::npos) m.lines.push_back(rest);
  return m;
}

}  // namespace

StoredBase readMessageBase(const std::string& baseHostPath, const std::string& ndxHostPath) {
  const std::string base = readHostFile(baseHostPath);
  const std::string ndx = readHostFile(ndxHostPath);
  if (base.size() < kBlock) throw std::runtime_error("base shorter than its header");
  StoredBase out;
  out.header = base.substr(0, kBlock);
  out.highest = decodeMbf(bytesAt(base, 0));
  out.lowest = decodeMbf(bytesAt(base, 4));
  out.active = decodeMbf(bytesAt(base, 8));
  for (int32_t number = out.lowest; number <= out.highest; ++number) {
    // Entries are indexed from the lowest number: with lowest 100, number 103 reads the entry at
    // offset 12.
    const size_t entry = static_cast<size_t>(number - out.lowest) * 4;
    // A short index ends the walk instead of throwing.
    if (entry + 4 > ndx.size()) break;
    const int32_t block = decodeMbf(bytesAt(ndx, entry));
    // An entry of 0 or below marks a number with no message.
    if (block <= 0) continue;
    // Block numbers count from 1, so block 5 starts at offset 512 and block 1 would be the base
    // header.
    StoredMessage m = readMessage(base, static_cast<size_t>(block - 1) * kBlock);
    m.indexNumber = number;
    m.block = static_cast<uint32_t>(block);
    out.messages.push_back(std::move(m));
  }
  return out;
}

std::vector<IdxRecord> readIdx(const std::string& idxHostPath) {
  const std::string data = readHostFile(idxHostPath);
  std::vector<IdxRecord> records;
  // A trailing piece shorter than 64 bytes is ignored.
  for (size_t at = 0; at + 64 <= data.size(); at += 64) {
    IdxRecord r;
    r.offset = littleEndian(data, at, 4);
    r.number = littleEndian(data, at + 4, 4);
    r.to = data.substr(at + 8, 25);
    r.from = data.substr(at + 33, 25);
    r.status = data[at + 58];
    r.date = static_cast<uint16_t>(littleEndian(data, at + 59, 2));
    r.reserved = data.substr(at + 61, 3);
    records.push_back(r);
  }
  return records;
}

}  // namespace zel::testing
