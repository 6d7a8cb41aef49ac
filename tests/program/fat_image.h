// A FAT image mounted with fusefat: the small file system of a test's own
// in its FAT kind, 16 MB.
#pragma once

#include <filesystem>

#include "small_file_system.h"

class fat_file_system : public small_file_system {
 public:
  explicit fat_file_system(const std::filesystem::path& where)
      : small_file_system(where, "16M", file_system_kind::fat) {}
};
