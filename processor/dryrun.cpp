#include "processor/dryrun.h"

#include <set>
#include <variant>

#include "common/exists.h"
#include "common/file_error.h"
#include "common/text.h"
#include "processor/dos_services.h"
#include "processor/errtrap.h"
#include "processor/import.h"
#include "processor/loadcfg.h"
#include "processor/readtic.h"
#include "processor/setup_check.h"

namespace zel {

namespace {

// What the earlier tick files of the dry run would have changed, so that a
// later one is judged as the run would judge it.
class Plan {
 public:
  explicit Plan(Run& run) : run_(run) {}

  std::string line(const std::string& name) {
    const std::string tickPath = run_.inboundDir + name;
    Step step(run_, 6, tickPath);
    TickRead read = check(tickPath);
    if (const Rejection* r = std::get_if<Rejection>(&read)) return name + ": " + rejected(*r);
    const Tick& tick = std::get<Tick>(read);
    if (tick.area == kSkippedArea) return name + ": skip, its area is named " + tick.area;
    if (areaBroken(run_, tick.area)) {
      return name + ": wait, area " + tick.area + " cannot take files; leave the tick file as it is";
    }
    return name + ": " + imported(tick, tickPath);
  }

 private:
  // checkTick, but a delivered file that an earlier tick file would have
  // moved or deleted is missing.
  TickRead check(const std::string& tickPath) {
    TickReading reading = checkTickFile(run_, tickPath);
    // The source is known once the delivered file was found.
    const std::string& source = reading.tick.sourcePath;
    if (!source.empty() && taken_.count(upperAscii(source))) {
      return missingFile(run_, tickPath, reading.tick);
    }
    if (reading.rejection) return std::move(*reading.rejection);
    return checkDeliveredFile(run_, tickPath, std::move(reading));
  }

  std::string rejected(const Rejection& r) const {
    if (r.renamedTo.empty()) return "leave alone, it is a link or not a regular file";
    // The log's line without its kind letter and full stop.
    std::string reason = r.logLine.substr(4);
    if (!reason.empty() && reason.back() == '.') reason.pop_back();
    if (!reason.empty()) reason[0] = lowerAscii(reason.substr(0, 1))[0];
    if (r.held) return "wait, " + reason + " yet; leave the tick file as it is";
    return "reject, " + reason + "; " + tickFate(r.renamedTo);
  }

  // A tick file is renamed, or deleted when the new name is taken.
  std::string tickFate(const std::string& newPath) const {
    if (EXISTS(run_.fs, newPath, kAttrFiles)) return "delete the tick file, " + newPath + " exists";
    return "rename the tick file to " + newPath;
  }

  std::string imported(const Tick& tick, const std::string& tickPath) {
    const Area& area = run_.areas[run_.areas.lookup(tick.area)];
    const std::string name = nameInArea(run_, area, tick, placed_);
    const std::string destination = area.dosDir + name;
    const std::string where = area.areaName + " (" + area.dosDir + ")";
    const std::string import = "import " + tick.fileName + " into " + where + " as " + name;
    const bool moves = !run_.importCopies();
    const bool duplicate = placed_.count(upperAscii(destination)) || EXISTS(run_.fs, destination, kAttrFiles);
    if (!duplicate) {
      place(tick, destination, moves);
      return import;
    }
    const std::string duplicates = name + " duplicates a file in " + where;
    switch (run_.duplicates()) {
      case Duplicates::kKill:
        taken_.insert(upperAscii(tick.sourcePath));
        return "delete " + tick.fileName + " from the inbound, " + duplicates;
      case Duplicates::kHold:
        return "hold back, " + duplicates + "; " + tickFate(renamedTickPath(tickPath, ".DUP"));
      default:
        place(tick, destination, moves);
        return import + ", replacing the file there";
    }
  }

  void place(const Tick& tick, const std::string& destination, bool moves) {
    placed_.insert(upperAscii(destination));
    if (moves) taken_.insert(upperAscii(tick.sourcePath));
  }

  Run& run_;
  std::set<std::string> placed_;  // files the run would have put into areas
  std::set<std::string> taken_;   // delivered files it would have moved or deleted
};

}  // namespace

int dryRun(Run& run, const std::string& configName) {
  run.readOnly = true;
  if (configName.empty()) {
    run.hostNotes.push_back("No Configuration file specified");
    return 1;
  }
  try {
    {
      Step step(run, 1, configName);
      LOADCFG(run, configName);
    }
    // The run's start-up check, which only looks: a broken area's tick
    // files would wait.
    for (const std::string& line : findBrokenAreas(run)) run.console.printProblem(line);
    const std::string pattern = run.inboundDir + "*.TIC";
    Step step(run, 2, pattern);
    run.tickList.assign(1, pattern);
    run.totalTicks = DIRLIST(run.fs, run.tickList);
    if (run.totalTicks == 0) {
      run.console.printLine("No .TIC files to process in " + run.inboundDir);
      return 0;
    }
    Plan plan(run);
    for (const std::string& name : run.tickList) run.console.printLine(plan.line(name));
  } catch (const ProgramExit& e) {
    return e.code;
  } catch (const FileError& e) {
    // The reason a run would stop, without the error file a run would write.
    run.hostNotes.push_back(blankControlBytes(errorTrapLine(run, e)));
    return 2;
  }
  return 0;
}

}  // namespace zel
