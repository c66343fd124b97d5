// Files of the current directory and the time of day of the Linux machine.
#pragma once

#include <string>

#include "platform/Machine.h"

namespace skedola {

// Longest name the station keeps (8.3 names); longer names are not listed,
// as the station could not name them again.
constexpr std::size_t maxListedName = 12;

class LinuxFileSystem final : public FileSystem {
 public:
  // `directory` is for tests; the station works in the current directory.
  explicit LinuxFileSystem(std::string directory = ".") : dir_(std::move(directory)) {}

  std::vector<std::string> findFiles(std::string_view extension) override;
  bool fileExists(std::string_view name) override;
  bool readFile(std::string_view name, std::size_t limit, std::string& contents, std::string& error) override;
  // Writes a temporary file and renames it over the old one, so a failed
  // write never leaves a half-written file in its place. A name that is a
  // symbolic link is written through it: the link's target is replaced.
  bool writeFile(std::string_view name, std::string_view contents, std::string& error) override;

 private:
  std::string path(std::string_view name) const { return dir_ + "/" + std::string(name); }
  std::string dir_;
};

class LinuxClock final : public Clock {
 public:
  LinuxClock();  // reads the time zone once, before any tick asks
  TimeOfDay getTimeOfDay() override;
};

// A plain name of the current directory: not empty, no '/', not . or ..
bool plainFileName(std::string_view name);

}  // namespace skedola
