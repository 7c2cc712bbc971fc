/*
 * Checks the DOS file services against the test file system. SETFILDT and GETFILDT set and read a
 * file's stamp as MM-DD-YY and HH:MM:SS text, and report a DOS error code through their last
 * argument. dosStampWords packs that text into DOS date and time words. DIRLIST expands a wildcard
 * pattern in place.
 */
#include "processor/dos_services.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/test_bbs.h"

namespace zel {
namespace {

using testing::TestBbs;

TEST(DosServicesTest, DatesAndTimesRoundTripAsText) {
  TestBbs bbs;
  const std::string path = "C:\\FIDO\\IN\\FILE1.ZIP";
  bbs.put(path, "x");
  struct Case {
    const char* dateIn;
    const char* timeIn;
    const char* dateOut;
    const char* timeOut;
  };
  const Case cases[] = {
      {"01-01-80", "00:00:00", "01-01-80", "00:00:00"}, {"12-31-99", "23:59:58", "12-31-99", "23:59:58"},
      {"01-22-93", "10:00:01", "01-22-93", "10:00:00"},  // odd seconds round down
      {"07-04-24", "13:45:30", "07-04-24", "13:45:30"},  // from 2000 on
      {"12-31-79", "23:59:58", "12-31-79", "23:59:58"},  // 2079, the last year
  };
  for (const Case& c : cases) {
    int error = -1;
    SETFILDT(bbs.fs, path, c.dateIn, c.timeIn, error);
    EXPECT_EQ(error, 0);
    std::string date, time;
    GETFILDT(bbs.fs, path, date, time, error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(date, c.dateOut) << c.dateIn;
    EXPECT_EQ(time, c.timeOut) << c.timeIn;
  }
  // The stamp itself holds the full year of the last case set, not just its text.
  EXPECT_EQ(bbs.fs.open(path, OpenMode::kRead)->stamp(), (LocalDateTime{2079, 12, 31, 23, 59, 58, 0}));
}

TEST(DosServicesTest, StampWords) {
  // Year 99 is 19 years after 1980. Date = 19*512 + 12*32 + 31 = 10143. Time = 23*2048 + 59*32 +
  // 58/2 = 49021, with seconds kept in two-second steps.
  DosStampWords w = dosStampWords("12-31-99", "23:59:58");
  EXPECT_EQ(w.date, 10143);
  EXPECT_EQ(w.time, 49021);
}

TEST(DosServicesTest, MissingFileReportsDosErrorAndKeepsValues) {
  TestBbs bbs;
  std::string date = "keep", time = "keep";
  int error = 0;
  GETFILDT(bbs.fs, "C:\\FIDO\\IN\\NONE.ZIP", date, time, error);
  // 2 is DOS file-not-found and 3 path-not-found, chosen by whether the folder exists; on error
  // the outputs are left untouched.
  EXPECT_EQ(error, 2);
  EXPECT_EQ(date, "keep");
  EXPECT_EQ(time, "keep");
  GETFILDT(bbs.fs, "C:\\NODIR\\NONE.ZIP", date, time, error);
  EXPECT_EQ(error, 3);
  SETFILDT(bbs.fs, "C:\\FIDO\\IN\\NONE.ZIP", "01-01-93", "00:00:00", error);
  EXPECT_EQ(error, 2);
}

TEST(DosServicesTest, DirlistReturnsUpperCaseNamesOrLeavesThePattern) {
  TestBbs bbs;
  std::vector<std::string> names{"C:\\FIDO\\IN\\*.TIC"};
  // With no match DIRLIST returns 0 and leaves the pattern in the vector.
  EXPECT_EQ(DIRLIST(bbs.fs, names), 0);
  EXPECT_EQ(names, std::vector<std::string>{"C:\\FIDO\\IN\\*.TIC"});

  for (const char* n : {"a.tic", "B.TIC", "c.Tic", "d.zip", "e.tic.bak"})
    bbs.put(std::string("C:\\FIDO\\IN\\") + n, "");
  // Matching ignores case and takes the whole extension, so d.zip and e.tic.bak are left out.
  // Names come back upper-cased, without their folder, and in no set order, hence the sort.
  EXPECT_EQ(DIRLIST(bbs.fs, names), 3);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A.TIC", "B.TIC", "C.TIC"}));
}

}  // namespace
}  // namespace zel
