/*
 * Implements the helpers that the Manager's screens share. Keyboard reads serve a key caught
 * during a pause before asking the console. Colours are chosen by monochrome mode, writes and
 * warnings are bounded to one row, and the create-it prompt uses a link-proof empty-file creation.
 * Also here are the centring arithmetic, the banner, the box frames and the cleaning of typed
 * text. The only state kept is the Keyboard's pending queue and Manager::errors.
 */
#include "manager/manager.h"

#include <algorithm>
#include <chrono>

#include "common/dos_name.h"
#include "common/file_error.h"
#include "common/product.h"
#include "common/text.h"

namespace zel {

namespace {
// pause polls the console this often, so a key ends it within about 20 ms.
constexpr int kPollSliceMs = 20;
}  // namespace

bool isUsedSlot(const Area& slot) {
  return !slot.areaName.empty() && slot.areaName[0] != ' ' && slot.areaName[0] != '\0';
}

int Keyboard::waitKey() {
  // A key queued by pause comes before any new one, which keeps the typed order.
  if (!pending_.empty()) {
    int key = pending_.front();
    pending_.pop_front();
    return key;
  }
  return console_.waitKey();
}

void Keyboard::pause() {
  console_.refresh(true);
  // With pauseMs at 0 the deadline is now: pause polls once for a key, then returns.
  const auto deadline = clock_.monotonicNow() + std::chrono::milliseconds(pauseMs);
  for (;;) {
    if (!pending_.empty()) return;
    int key = console_.pollKey();
    if (key != kNoKey) {
      pending_.push_back(key);
      return;
    }
    // A stop signal ends the pause at once instead of at the deadline.
    if (stopRequested() || clock_.monotonicNow() >= deadline) return;
    clock_.sleepFor(std::chrono::milliseconds(kPollSliceMs));
  }
}

void Manager::colour(int fg, int bg, int monoFg, int monoBg) {
  if (mono) {
    screen().color(monoFg, monoBg);
  } else {
    screen().color(fg, bg);
  }
}

void Manager::colourOnly(int fg, int bg) {
  if (!mono) screen().color(fg, bg);
}

void Manager::writeAt(int row, int col, std::string_view text) {
  screen().locate(row, col);
  screen().print(text);
}

void Manager::blankRow(int row) {
  screen().color(7, 0);
  writeAt(row, 1, std::string(Screen::kCols, ' '));
}

void Manager::writeOnRow(int row, int col, std::string_view text) {
  col = std::clamp(col, 1, Screen::kCols);
  // The last cell of the last row would scroll the whole screen up.
  const int lastCol = row >= Screen::kRows ? Screen::kCols - 1 : Screen::kCols;
  // std::max covers col 80 on the last row, where no cell is left and nothing is written.
  writeAt(row, col, text.substr(0, static_cast<size_t>(std::max(0, lastCol - col + 1))));
}

void Manager::warn(int row, int col, std::string_view text) {
  console.beep();
  colour(12, 0, 7, 0);
  writeOnRow(row, col, text);
}

void Manager::noteUnmappedDrive(const std::string& path) {
  const std::string note = unmappedDriveNote(fs, path);
  // Each note enters errors once, however many paths name the same drive.
  if (!note.empty() && std::find(errors.begin(), errors.end(), note) == errors.end()) errors.push_back(note);
}

void Manager::offerToCreateFile(int row, const std::string& lead, const std::string& path) {
  noteUnmappedDrive(path);
  const std::string question = lead + path + " doesn't exist!  Create it now? ";
  // The question is centred on column 40 by its whole length.
  warn(row, 40 - halfRounded(question.size()), question);
  const int answer = waitKey();
  // The row is blanked before creating, so a failure message gets a clean row.
  blankRow(row);
  if (answer != 'y' && answer != 'Y') return;
  try {
    createEmptyFile(fs, path);
  } catch (const FileError&) {
    warn(row, 32 - halfRounded(path.size()), path + " can't be created!");
    pause();
    blankRow(row);
  }
}

std::string unmappedDriveNote(FileSystem& fs, const std::string& path) {
  const std::optional<char> drive = fs.unmappedDrive(path);
  if (!drive) return "";
  return "zelcfg: drive " + std::string(1, *drive) + ": is not mapped; set " + driveVariable(*drive) +
         " to the folder that holds it";
}

void createEmptyFile(FileSystem& fs, const std::string& path) {
  // Made under a name nobody can foresee and then given its own name by a
  // rename that never replaces: whatever appears at path meanwhile, a link
  // included, is left alone and the creation fails.
  const PathParts parts = splitPath(path);
  std::string temp;
  // The temporary name is made in path's own folder, so the rename only changes the name.
  auto file = fs.createUnique(parts.directory + "ZELCFG-XXXXXX", path, &temp);
  try {
    file->close();
    fs.rename(temp, path);
  } catch (const FileError&) {
    try {
      fs.remove(temp);
    } catch (const FileError&) {
      // Only an empty file is left over.
    }
    // The FileError is rethrown after the leftover is removed, so callers still see the failure.
    throw;
  }
}

int halfRounded(size_t length) {
  int half = static_cast<int>(length / 2);
  // Halves of odd lengths round to even: 5 gives 2, 7 gives 4 and 9 gives 4.
  if (length % 2 == 1 && half % 2 == 1) ++half;
  return half;
}

std::string bannerText(int gap) {
  const std::string blanks(static_cast<size_t>(gap), ' ');
  return std::string(kProductName) + " " + kManagerTitle + " v" + kManagerVersion + blanks + kCompiled + blanks +
         kMakersNotice;
}

void writeBanner(Manager& m, int gap) {
  const std::string banner = bannerText(gap);
  // The start-up banner fills the row: it starts in column 1 at the latest.
  m.writeAt(1, std::max(1, 40 - halfRounded(banner.size())), banner);
}

void drawBoxTop(Manager& m, int row, int col, int leftRule, std::string_view title, int rightRule) {
  m.colour(7, 4, 7, 0);
  m.writeAt(row, col, "\xC9" + std::string(static_cast<size_t>(leftRule), '\xCD'));
  m.colour(4, 7, 0, 7);
  m.screen().print(title);
  m.colour(7, 4, 7, 0);
  m.screen().print(std::string(static_cast<size_t>(rightRule), '\xCD') + "\xBB");
}

void drawBoxSide(Manager& m, int row, int col, int inner) {
  m.colour(7, 4, 7, 0);
  m.writeAt(row, col, "\xBA" + std::string(static_cast<size_t>(inner), ' ') + "\xBA");
}

void drawBoxBottom(Manager& m, int row, int col, int inner) {
  m.colour(7, 4, 7, 0);
  m.writeAt(row, col, "\xC8" + std::string(static_cast<size_t>(inner), '\xCD') + "\xBC");
}

std::string acceptedText(std::string_view text) {
  const size_t nul = text.find('\0');
  // Everything from the first NUL on is dropped before upper-casing and trimming.
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  return trimBlanks(upperAscii(text));
}

}  // namespace zel
