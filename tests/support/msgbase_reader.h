// A reader of PCBoard message bases for tests, written from the format alone:
// it walks the .NDX from the lowest message number to the highest, reads
// each message header the index points at and its text blocks, and splits
// the text into lines at E3h. It also reads PCBoard 15 .IDX records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zel::testing {

struct StoredMessage {
  int32_t indexNumber = 0;  // the number the .NDX position stands for
  uint32_t block = 0;       // block number in the .NDX entry
  std::string header;       // the 128 header bytes
  char status = 0;
  int32_t number = 0;
  int blocks = 0;  // the header's count: text blocks + 1
  std::string date;
  std::string time;
  std::string to;  // text fields without their blank padding
  std::string from;
  std::string subject;
  uint8_t activeFlag = 0;
  uint8_t echoFlag = 0;
  std::string text;                // the text blocks as stored
  std::vector<std::string> lines;  // text split at E3h, without the padding after the last one
};

struct StoredBase {
  std::string header;  // block 1
  int32_t highest = 0;
  int32_t lowest = 0;
  int32_t active = 0;
  std::vector<StoredMessage> messages;  // the messages the index knows, from the lowest number
};

// Host paths of the base and its .NDX. Index entries of 0 (no message) are
// skipped. Throws std::runtime_error when the index points outside the base.
StoredBase readMessageBase(const std::string& baseHostPath, const std::string& ndxHostPath);

struct IdxRecord {
  int32_t offset = 0;
  int32_t number = 0;
  std::string to;  // 25 bytes as stored
  std::string from;
  char status = 0;
  uint16_t date = 0;
  std::string reserved;
};
std::vector<IdxRecord> readIdx(const std::string& idxHostPath);

}  // namespace zel::testing
