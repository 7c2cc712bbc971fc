// The message base writer: at the end of a run, every area with a work file
// gets its announcements posted as a message into its PCBoard message base
// (msgbase_layout.h): header and text blocks appended to the base, the
// message's entry in <base>.NDX (and in <base>.IDX when PCBoard 15 keeps
// one), then the base header. The work files are left to the driver.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "processor/run.h"

namespace zel {

struct PostOptions {
  // How long to wait for PCBoard to release the base header's lock bytes.
  std::chrono::milliseconds lockWait{5000};
};

// base with everything from the first "." of its file name on replaced by
// extension, or extension appended when the file name has no ".".
std::string indexFileName(const std::string& base, const std::string& extension);

// The texts (not yet padded) of the messages that announce lines, the lines
// of a work file: opening + every line followed by E3h + closing. A text
// that would need more than 254 blocks is spread over several messages, cut
// between entries (at empty lines); an entry longer than a whole message is
// cut between its lines, a line longer than that within the line. Each
// message has the opening and the closing.
std::vector<std::string> announcementTexts(const std::string& opening, const std::vector<std::string>& lines,
                                           const std::string& closing);

// Posts the work file of every entry 1 to N + 1 that has one and a message
// base. runDate (MM-DD-YY) goes into the first line. A base that is missing
// or shorter than its header block fails with "file not found" and is not
// touched; a base whose lock bytes stay locked fails with "permission
// denied". Failures throw FileError with the work path set to the file
// concerned.
void MSGPOST(Run& run, const std::string& runDate, const PostOptions& options = {});

// The driver's hook: posts every work file of an area with a base that
// exists (also one an earlier run left), each with the date taken for the
// last imported file (today when none was), and deletes a work file once
// every area that shares it has posted it. A base that fails keeps its work
// file; the others are still posted, then the first failure is thrown. A
// post that an earlier run began (ZELTRAN.PST) goes on with the first
// message each base does not hold yet.
void postAnnouncements(Run& run, const PostOptions& options = {});

// Forgets the posts that ended with their work file's deletion, before a
// run can make a new work file of the same name. REQUIRES: no work file has
// been written in this run yet.
void dropFinishedPostings(Run& run);

}  // namespace zel
