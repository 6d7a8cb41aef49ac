// The reader, the threaded conversion and the drawing writer on Windows
// handles, as descriptor_test.cpp has them on POSIX descriptors: a file of
// several of the reader's blocks read from the disk as from memory, a read
// that fails, and a write that fails.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "cdl/records.h"
#include "nc/nc_reader.h"
#include "nc_lines.h"
#include "parallel_settings_table.h"
#include "run/parallel_convert.h"
#include "test_support.h"

namespace {

std::wstring temporary_name(const wchar_t* stem) {
  wchar_t folder[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, folder);
  return std::wstring(folder) + stem + std::to_wstring(GetCurrentProcessId());
}

// A folder opened as a file: every read of it fails.
class folder_handle {
 public:
  folder_handle() : name_(temporary_name(L"nc2cdl-folder-")) {
    CreateDirectoryW(name_.c_str(), nullptr);
    h_ = CreateFileW(name_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  }
  ~folder_handle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    RemoveDirectoryW(name_.c_str());
  }
  folder_handle(const folder_handle&) = delete;
  folder_handle& operator=(const folder_handle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  os::handle get() const { return {reinterpret_cast<std::intptr_t>(h_)}; }

 private:
  std::wstring name_;
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

TEST(ReadNcLine, ReadErrorIsNotEndOfInput) {
  folder_handle folder;
  ASSERT_TRUE(folder.valid());
  nc_reader ff(folder.get());
  EXPECT_EQ(read_nc_line(ff), read_outcome::read_error);
}

TEST(ConvertInParallel, ReadErrorIsReported) {
  folder_handle folder;
  ASSERT_TRUE(folder.valid());
  for (const auto& settings : settings_table) {
    const drawing_in_memory d =
        drawing_written([&](drawing_file& gg) { return convert_in_parallel(folder.get(), gg, settings); });
    EXPECT_EQ(d.conversion, conversion_outcome::read_failed);
  }
}

// A file opened for reading only takes no write: the drawing's close fails,
// whether the refused bytes are the last ones or came long before.
TEST(DrawingFile, AFailedWriteFailsTheClose) {
  const std::wstring name = temporary_name(L"nc2cdl-read-only-");
  CloseHandle(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  for (std::size_t lines : {std::size_t{0}, std::size_t{20000}}) {
    SCOPED_TRACE(lines);
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    {
      drawing_file gg(os::handle{reinterpret_cast<std::intptr_t>(h)});
      write_view_record(gg);
      std::string nc;
      for (std::size_t k = 0; k < lines; ++k) nc += k % 2 == 0 ? "X1. Y2. Z3.\n" : "X4. Y5. Z6.\n";
      nc_reader ff(nc);
      convert(ff, gg);
      EXPECT_EQ(gg.finish(), os::write_outcome::failed);
    }
    CloseHandle(h);
  }
  DeleteFileW(name.c_str());
}

// A file of several of the reader's blocks, a line end and a lone CR on
// their edges and one line longer than a block, read from the disk: the
// lines of the same bytes in memory.
TEST(ReadNcLine, FileLargerThanAReadBlockGivesTheLinesOfMemory) {
  constexpr std::size_t block = std::size_t{1} << 18;
  std::string nc;
  auto fill_to = [&](std::size_t size) {
    while (nc.size() + 8 < size) nc += "G01 X1.\n";
    nc.append(size - nc.size(), 'N');
  };
  fill_to(block - 3);
  nc += "X1\r\n";
  fill_to(2 * block - 3);
  nc += "Y2\rZ3\n";
  nc += std::string(block + 12345, 'Z') + "\r\n";
  fill_to(4 * block - 10);
  nc += "G01 X5\x1aY6\r\nX7\r\n" + std::string(1000, '\n');
  const std::wstring name = temporary_name(L"nc2cdl-blocks-");
  HANDLE out = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(os::write_all(os::handle{reinterpret_cast<std::intptr_t>(out)}, nc.data(), nc.size()));
  CloseHandle(out);
  const std::string utf8(name.begin(), name.end());  // the temporary folder's name is ASCII here
  {
    os::file in = os::open_for_reading(utf8);
    ASSERT_TRUE(in.is_open());
    nc_reader ff(in.get());
    expect_same_lines(lines_read(ff), lines_read(nc));
  }
  DeleteFileW(name.c_str());
}

}  // namespace
