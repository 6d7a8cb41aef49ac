// A directory of its own for each test, and reading a file whole.
#include "scratch_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

// Gives a test a uniquely named directory: mkdtemp fills in the X's of the template in place, and
// the members then write, read and list under that path until the destructor deletes the tree.
scratch_dir::scratch_dir() {
  std::string name = (std::filesystem::temp_directory_path() / "nc2cdl-test-XXXXXX").string();
  if (mkdtemp(name.data()) == nullptr) ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
  path_ = name;
}

scratch_dir::~scratch_dir() {
  std::error_code ignored;
  // The error code keeps a failed removal from throwing, which in a destructor would end the
  // process.
  std::filesystem::remove_all(path_, ignored);
}

void scratch_dir::write(std::string_view name, std::string_view bytes) const {
  std::ofstream file(path_ / name, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open shows here too, since the stream stays failed through the write.
  if (!file) ADD_FAILURE() << "cannot write " << (path_ / name);
}

std::string scratch_dir::read(std::string_view name) const { return read_file(path_ / name); }

std::vector<std::string> scratch_dir::names() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename().string());
  // Directory iteration has no specified order, so unsorted lists could not be compared.
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) ADD_FAILURE() << "cannot read " << file;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
