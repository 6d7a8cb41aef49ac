// A file written for a name, which appears under that name only when it is
// complete: it is written under a temporary name in the same folder and
// moved into place after a successful close. Until then, and whenever the
// run fails or a signal ends it, the name keeps what it held before.
#pragma once

#include <string>

#include "os/file.h"

namespace os {

enum class output_mode {
  create_new,  // the name must be free, when opened and still when committed
  replace,     // whatever file stands under the name is replaced; its permission bits are kept
};

enum class commit_outcome {
  ok,
  failed,      // the close or the move failed
  name_taken,  // create_new: a file appeared under the name meanwhile
};

class output_file {
 public:
  output_file() = default;
  // Without a commit, the temporary file is removed: the name is untouched.
  ~output_file();
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;

  // Opens the file to write for `name`. A link leads to the file that is
  // replaced, in its own folder. A name that is no regular file (a pipe, a
  // terminal, /dev/null) is written in place: there is nothing to move.
  // False when it cannot be opened; last_error() tells why.
  bool open(const std::string& name, output_mode mode);
  handle get() const { return out_.get(); }

  // Closes the file and puts it under its name.
  commit_outcome commit();

 private:
  file out_;
  output_mode mode_ = output_mode::replace;
  std::string temporary_;  // empty when written in place
  std::string final_;      // the name it ends up under
};

}  // namespace os
