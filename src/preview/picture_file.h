// The picture file: written under a temporary name beside the picture and
// renamed over it only once it is complete, so that no half picture is ever
// left under the picture's name.
#pragma once

#include <string>

enum class file_outcome { ok, failed };

class picture_file {
 public:
  picture_file() = default;
  // Closes the file; a temporary file that was not committed is removed.
  ~picture_file();
  picture_file(const picture_file&) = delete;
  picture_file& operator=(const picture_file&) = delete;

  // Opens the file to write the picture for `target` into. A target that
  // exists and is no regular file (a terminal, a pipe, /dev/null) is
  // written directly: there is nothing to rename there.
  file_outcome open(const std::string& target);
  int fd() const { return fd_; }
  // Closes the written file and puts it under the target's name.
  file_outcome commit();
  // errno of the last failure.
  int error() const { return error_; }

 private:
  file_outcome fail();

  int fd_ = -1;
  std::string temp_;   // empty when writing directly
  std::string final_;  // the name the picture ends up under
  int error_ = 0;
};
