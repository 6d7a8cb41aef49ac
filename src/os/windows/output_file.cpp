// The steps of an output file on Windows: what stands under a name and
// which file it is, a temporary file beside it (or in the temporary
// folder), ReplaceFileW for a move that keeps the old file's ACL,
// attributes and streams, and opening the old file for the copy.
#include "os/output_file.h"

#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <memory>
#include <optional>

#include "os/replacement.h"
#include "os/windows/control_handler.h"
#include "os/windows/fault_seam.h"
#include "os/windows/handle.h"
#include "os/windows/wide_text.h"

namespace os {
namespace replacement {
namespace {

// The name the control handler removes. It lives as long as the program,
// so that the handler's thread never reads a name that was freed; one
// output file is open at a time.
wchar_t registered_temporary[32768];

std::wstring folder_of(const std::wstring& name) {
  const std::size_t slash = name.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return name.size() >= 2 && name[1] == L':' ? name.substr(0, 2) : L".";
  return name.substr(0, slash + 1);
}

// Whether this user may write the file in place: the open tells, without
// changing it. A read-only file may not be written.
bool writable_in_place(const std::wstring& name) {
  HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

// The longest last part of a name that Windows' file systems take.
constexpr std::size_t longest_part = 255;

// A name beside `name`, in its folder: its last part, cut where a dot and
// six characters would take it past the longest part (never between the
// two halves of a character beyond U+FFFF), then a dot and six random
// characters.
std::wstring name_beside(const std::wstring& name, std::uint64_t& seed) {
  static const wchar_t digits[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
  const std::size_t slash = name.find_last_of(L"\\/");
  std::size_t part_at = slash == std::wstring::npos ? 0 : slash + 1;
  if (slash == std::wstring::npos && name.size() >= 2 && name[1] == L':') part_at = 2;
  std::wstring beside = name;
  constexpr std::size_t room = longest_part - 7;
  if (beside.size() - part_at > room) {
    std::size_t end = part_at + room;
    if (IS_HIGH_SURROGATE(beside[end - 1])) --end;
    beside.resize(end);
  }
  beside.push_back(L'.');
  for (int i = 0; i < 6; ++i) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    beside.push_back(digits[(seed >> 33) % 36]);
  }
  return beside;
}

std::uint64_t random_seed() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<std::uint64_t>(now.QuadPart) * 0x9E3779B97F4A7C15u ^ GetCurrentProcessId();
}

// Whether the system removes the file when its last handle closes, whoever
// holds that handle: set for a temporary from its first moment on, so that
// no end of the run and no other program that holds it open leaves it
// behind; cleared just before it takes its name, or is kept under its own
// for a copy in place. The handle needs DELETE access.
bool remove_when_closed(HANDLE h, bool remove) {
  FILE_DISPOSITION_INFO info{};
  info.DeleteFile = remove ? TRUE : FALSE;
  return SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info) != 0;
}

// Clears the mark, so that the file outlives its handles: true when it
// is no longer to be removed, also where the file system never took the
// mark.
bool keep_when_closed(HANDLE h) {
  remove_when_closed(h, false);
  FILE_STANDARD_INFO info{};
  return GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info) != 0 && !info.DeletePending;
}

// Access to a temporary: written, read back, and marked for removal.
constexpr DWORD temporary_access = GENERIC_READ | GENERIC_WRITE | DELETE;

// A new file under a free name beside `front`, created empty, open for
// writing and reading back, and marked for removal; its name is left in
// registered_temporary.
HANDLE create_temporary(const std::wstring& front) {
  std::uint64_t seed = random_seed();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring name = name_beside(front, seed);
    if (name.size() >= std::size(registered_temporary)) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return INVALID_HANDLE_VALUE;
    }
    // Registered before it exists, so that no control event can leave it
    // behind.
    std::wmemcpy(registered_temporary, name.c_str(), name.size() + 1);
    remove_on_exit(registered_temporary);
    HANDLE h = CreateFileW(name.c_str(), temporary_access, share_all, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      // A file system that cannot mark it (none of Windows' own) leaves
      // the removal to the name's removal at the end.
      remove_when_closed(h, true);
      return h;
    }
    const DWORD error = GetLastError();
    remove_on_exit(nullptr);
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      SetLastError(error);
      return INVALID_HANDLE_VALUE;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return INVALID_HANDLE_VALUE;
}

// A free name beside the old file for ReplaceFileW to move it to: the old
// file stays under a name of its own until the new one has the name.
std::optional<std::wstring> backup_name(const std::wstring& name) {
  std::uint64_t seed = random_seed() ^ 0x5bd1e995u;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring backup = name_beside(name, seed);
    if (GetFileAttributesW(backup.c_str()) == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND)
      return backup;
  }
  return std::nullopt;
}

bool name_there(const std::wstring& name) { return GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool name_taken_error(DWORD error) { return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS; }

}  // namespace

namespace {

file_identity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// The file the name leads to now, opened for nothing but its identity.
bool identity_now(const std::wstring& name, file_identity& id, bool& disk) {
  HANDLE h = CreateFileW(name.c_str(), 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  disk = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  if (disk) id = identity_of(info);
  return true;
}

bool is_seen_file(handle h, const place& p) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(handle_of(h), &info) && identity_of(info) == p.identity;
}

}  // namespace

void look(const std::string& name, place& p) {
  p = place{};
  p.name = name;
  p.base = name;
  p.seen = target::refused;
  const std::optional<std::wstring> wide = wide_name(name);
  if (!wide) {
    p.error = static_cast<int>(GetLastError());
    return;
  }
  auto refuse = [&](DWORD error) {
    p.error = static_cast<int>(error);
    p.seen = target::refused;
  };
  const DWORD attributes = GetFileAttributesW(wide->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return refuse(error);
    // Nothing under the name; its folder must be there to take it.
    const DWORD folder = GetFileAttributesW(folder_of(*wide).c_str());
    if (folder == INVALID_FILE_ATTRIBUTES) return refuse(GetLastError());
    p.seen = target::absent;
    return;
  }
  p.there = true;
  p.link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  HANDLE h = CreateFileW(wide->c_str(), 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (p.link) p.seen = target::link_to_nowhere;
    else refuse(GetLastError());
    return;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool disk = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  if (!disk) {
    p.seen = target::device;
    return;
  }
  p.identity = identity_of(info);
  // A folder, or a read-only file, may not be written, by whoever asks.
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
    return refuse(ERROR_ACCESS_DENIED);
  if (!writable_in_place(*wide)) return refuse(GetLastError());
  p.seen = !p.link && info.nNumberOfLinks == 1 ? target::own_file : target::kept_file;
}

bool still_as_seen(const place& p) {
  const std::optional<std::wstring> wide = wide_name(p.name);
  if (!wide) return false;
  file_identity id;
  bool disk = false;
  const bool there = identity_now(*wide, id, disk);
  bool same = false;
  switch (p.seen) {
    case target::absent:
      same = GetFileAttributesW(wide->c_str()) == INVALID_FILE_ATTRIBUTES;
      break;
    case target::link_to_nowhere:
      same = !there;
      break;
    case target::device:
      same = there && !disk;
      break;
    case target::own_file:
    case target::kept_file:
      same = there && disk && id == p.identity;
      break;
    case target::refused:
      break;
  }
  if (!same) set_not_as_seen_error();
  return same;
}

file open_directly(const place& p) {
  const std::optional<std::wstring> wide = wide_name(p.name);
  if (!wide) return {};
  // A device (NUL, a console, a serial port) takes the bytes in place.
  HANDLE h = CreateFileW(wide->c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? file{} : file{handle_from(h)};
}

file make_temporary(const place& p, temporary_wish wish, temporary& t) {
  const std::optional<std::wstring> wide = wide_name(p.name);
  if (!wide) return {};
  HANDLE h = create_temporary(*wide);
  t.beside = h != INVALID_HANDLE_VALUE;
  // A folder that refuses this user a new file refuses the new name as
  // well; whatever else keeps the temporary from the folder (a name the
  // file system will not take, a full folder), the system's temporary
  // folder may hold it.
  if (h == INVALID_HANDLE_VALUE && (wish.elsewhere || GetLastError() != ERROR_ACCESS_DENIED)) {
    std::wstring folder(32767, L'\0');
    const DWORD n = GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
    if (n == 0 || n >= folder.size()) return {};
    folder.resize(n);
    const std::optional<std::wstring> there = wide_name(utf8_of(folder) + "nc2cdl");
    if (!there) return {};
    h = create_temporary(*there);
  }
  if (h == INVALID_HANDLE_VALUE) return {};
  t.name = utf8_of(registered_temporary);
  return file{handle_from(h)};
}

// ReplaceFileW gives the new file the old one's ACL, attributes and
// streams itself.
bool carry_attributes(const place&, handle) { return true; }

file keep_open(handle out) {
  HANDLE kept = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handle_of(out), GetCurrentProcess(), &kept, 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    return {};
  return file{handle_from(kept)};
}

// Never asked for: a temporary file here always has a name.
file copy_beside(const place&, handle, temporary&) { return {}; }

bool flush_file(handle h) { return FlushFileBuffers(handle_of(h)) != 0; }

// The system keeps a folder's names on the disk itself.
bool flush_folder(const place&) { return true; }

move_outcome move_to_free_name(const place& p, const temporary& t, handle kept) {
  const std::optional<std::wstring> from = wide_name(t.name), to = wide_name(p.name);
  if (!from || !to) return move_outcome::not_moved;
  // A file marked for removal cannot be moved: the mark goes just before.
  // Without MOVEFILE_REPLACE_EXISTING the move fails if anything
  // appeared under the name meanwhile.
  if (!keep_when_closed(handle_of(kept))) return move_outcome::not_moved;
  if (fault_seam::move_file(from->c_str(), to->c_str(), 0)) {
    remove_on_exit(nullptr);
    return move_outcome::moved;
  }
  const DWORD error = GetLastError();
  remove_when_closed(handle_of(kept), true);
  SetLastError(error);
  return name_taken_error(error) ? move_outcome::name_taken : move_outcome::not_moved;
}

namespace {

// After a move over the old file that failed, whatever the error said:
// where each file is now. The old file back under the name if it is not
// there, or else the new one; `kept` open again, marked for removal, for
// the copy in place. kept when neither file could be given the name, or
// the new file cannot be opened again: it stays whole under its own name.
move_outcome after_failed_move(const std::wstring& to, const std::wstring& from, const std::wstring& backup,
                               temporary& t, file& kept) {
  const DWORD error = GetLastError();
  if (!backup.empty() && !name_there(to)) {
    // The old file went to the backup name, or nowhere the program knows
    // of: the new one takes the name if it can, else the old one comes
    // back.
    if (fault_seam::move_file(from.c_str(), to.c_str(), 0)) {
      DeleteFileW(backup.c_str());
      remove_on_exit(nullptr);
      return move_outcome::moved;
    }
    if (!fault_seam::move_file(backup.c_str(), to.c_str(), 0)) {
      remove_on_exit(nullptr);
      if (name_there(backup)) t.old_aside = utf8_of(backup);
      SetLastError(error);
      return move_outcome::kept;
    }
  }
  HANDLE h = fault_seam::reopen_temporary(from.c_str(), temporary_access);
  if (h == INVALID_HANDLE_VALUE) {
    // The old file is as it was; the new one has a name of its own.
    remove_on_exit(nullptr);
    SetLastError(error);
    return move_outcome::kept;
  }
  remove_when_closed(h, true);
  kept = file{handle_from(h)};
  SetLastError(error);
  return move_outcome::not_moved;
}

}  // namespace

move_outcome move_over(const place& p, temporary& t, file& kept) {
  const std::optional<std::wstring> from = wide_name(t.name), to = wide_name(p.name);
  if (!from || !to) return move_outcome::not_moved;
  if (!still_as_seen(p)) return move_outcome::not_as_seen;
  const DWORD exists = GetFileAttributesW(to->c_str());
  std::optional<std::wstring> backup;
  if (exists != INVALID_FILE_ATTRIBUTES) {
    // A file another program holds open without letting it be removed
    // cannot be moved over, and ReplaceFileW may leave a file of its own
    // behind trying: it is written in place instead.
    HANDLE probe = CreateFileW(to->c_str(), DELETE, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return move_outcome::not_moved;
    CloseHandle(probe);
    // The old file goes to a backup name first, so that one of the two
    // always has a name; without one it is written in place.
    backup = backup_name(*to);
    if (!backup) return move_outcome::not_moved;
  }
  // A file marked for removal cannot be moved, and ReplaceFileW takes the
  // new file only when nothing holds it open.
  if (!keep_when_closed(handle_of(kept.get()))) return move_outcome::not_moved;
  kept.close();
  // Between the steps of the move no console event ends the program: the
  // new file's name is not removed while the old one is under its backup.
  hold_control_events(true);
  struct release {
    ~release() { hold_control_events(false); }
  } released;
  // Nothing there (a new name in replace mode): a plain move.
  const BOOL moved = !backup ? fault_seam::move_file(from->c_str(), to->c_str(), MOVEFILE_REPLACE_EXISTING)
                             : fault_seam::replace_file(to->c_str(), from->c_str(), backup->c_str());
  if (!moved) return after_failed_move(*to, *from, backup ? *backup : std::wstring(), t, kept);
  remove_on_exit(nullptr);
  if (backup) DeleteFileW(backup->c_str());
  // ReplaceFileW gives the new file the old one's attributes; an
  // implementation that only moves it (wine's) is helped here.
  constexpr DWORD kept_attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD now = GetFileAttributesW(to->c_str());
  if (exists != INVALID_FILE_ATTRIBUTES && now != INVALID_FILE_ATTRIBUTES &&
      (now & kept_attributes) != (exists & kept_attributes))
    SetFileAttributesW(to->c_str(), (now & ~kept_attributes) | (exists & kept_attributes));
  return move_outcome::moved;
}

copy_open open_for_copy(const place& p, copy_target to, file& out) {
  const std::optional<std::wstring> wide = wide_name(p.name);
  if (!wide) return copy_open::not_opened;
  // Shared as the look at the name shared it, so that a file another
  // program holds open for reading and writing, which passed the look,
  // takes the copy too. Nothing is cut on opening.
  const DWORD how = to == copy_target::existing ? OPEN_EXISTING : to == copy_target::created ? OPEN_ALWAYS : CREATE_NEW;
  HANDLE h = CreateFileW(wide->c_str(), GENERIC_WRITE, share_all, nullptr, how, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return to == copy_target::new_name && name_taken_error(GetLastError()) ? copy_open::name_taken
                                                                          : copy_open::not_opened;
  out = file{handle_from(h)};
  const std::optional<std::uint64_t> size = size_of(out.get());
  const bool right = to == copy_target::existing ? is_seen_file(out.get(), p) : size && *size == 0;
  if (!right) {
    out.close();
    set_not_as_seen_error();
    return copy_open::not_as_seen;
  }
  return copy_open::opened;
}

// Windows takes nothing from a file that is written.
file_before note_file(handle h) {
  file_before before;
  const std::optional<std::uint64_t> size = size_of(h);
  FILETIME written{};
  if (!size || !GetFileTime(handle_of(h), nullptr, nullptr, &written)) return before;
  before.noted = true;
  before.size = *size;
  before.times[2] = written.dwHighDateTime;
  before.times[3] = written.dwLowDateTime;
  return before;
}
void give_back_privileges(handle, const file_before&) {}

void leave_as_it_was(handle h, const file_before& before) {
  if (!before.noted) return;
  end_file_at(h, before.size);
  FILETIME written{static_cast<DWORD>(before.times[3]), static_cast<DWORD>(before.times[2])};
  SetFileTime(handle_of(h), nullptr, nullptr, &written);
}

copy_guard::copy_guard() { hold_control_events(true); }
copy_guard::~copy_guard() { hold_control_events(false); }

void remove_new_name(const place& p) {
  const std::optional<std::wstring> wide = wide_name(p.name);
  if (wide) DeleteFileW(wide->c_str());
}

std::string keep_temporary(const place&, const temporary& t, handle kept) {
  if (t.name.empty() || !keep_when_closed(handle_of(kept))) return {};
  remove_on_exit(nullptr);
  return t.name;
}

bool drop_kept(const place&, const temporary&, const std::string& kept) {
  const std::optional<std::wstring> name = wide_name(kept);
  // The drawing is whole under its own name by now: a second name that
  // another program holds open is no failure of the run.
  if (name) DeleteFileW(name->c_str());
  return true;
}

void remove_temporary(const place&, const temporary& t) {
  if (t.name.empty()) return;
  // The name registered with the control handler is this file's, held
  // where nothing need be allocated. A temporary still marked for removal
  // is gone already, or goes with the last handle another program holds.
  remove_on_exit(nullptr);
  DeleteFileW(registered_temporary);
}

void set_name_taken_error() { SetLastError(ERROR_FILE_EXISTS); }
void set_not_as_seen_error() { SetLastError(ERROR_FILE_INVALID); }

}  // namespace replacement

void end_program_now(int status) {
  clean_up_now();
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  ExitProcess(static_cast<UINT>(status));
}

}  // namespace os
