#!/usr/bin/python3
# A file system for the tests that passes every call to a folder beneath
# it but refuses to make a file shorter (EPERM), as some network and FUSE
# file systems refuse truncation. Usage: no_shrink_fs.py FOLDER MOUNTPOINT
import errno
import os
import sys

import fuse

fuse.fuse_python_api = (0, 2)


class NoShrink(fuse.Fuse):
    def __init__(self, folder, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.folder = folder

    def real(self, path):
        return os.path.join(self.folder, path.lstrip("/"))

    def getattr(self, path):
        return os.lstat(self.real(path))

    def readdir(self, path, offset):
        for name in [".", ".."] + os.listdir(self.real(path)):
            yield fuse.Direntry(name)

    def readlink(self, path):
        return os.readlink(self.real(path))

    def open(self, path, flags):
        os.close(os.open(self.real(path), flags & ~(os.O_CREAT | os.O_EXCL | os.O_TRUNC)))
        return 0

    def create(self, path, flags, mode):
        os.close(os.open(self.real(path), flags | os.O_CREAT, mode))
        return 0

    def mknod(self, path, mode, dev):
        os.mknod(self.real(path), mode, dev)

    def read(self, path, size, offset):
        with open(self.real(path), "rb") as f:
            f.seek(offset)
            return f.read(size)

    def write(self, path, data, offset):
        fd = os.open(self.real(path), os.O_WRONLY)
        try:
            return os.pwrite(fd, data, offset)
        finally:
            os.close(fd)

    def truncate(self, path, size):
        if size < os.lstat(self.real(path)).st_size:
            return -errno.EPERM
        os.truncate(self.real(path), size)

    def unlink(self, path):
        os.unlink(self.real(path))

    def rename(self, old, new):
        os.rename(self.real(old), self.real(new))

    def link(self, target, name):
        os.link(self.real(target), self.real(name))

    def symlink(self, target, name):
        os.symlink(target, self.real(name))

    def chmod(self, path, mode):
        os.chmod(self.real(path), mode)

    def chown(self, path, user, group):
        os.chown(self.real(path), user, group)

    def utimens(self, path, accessed, modified):
        os.utime(self.real(path), ns=(accessed.tv_sec * 10**9 + accessed.tv_nsec,
                                      modified.tv_sec * 10**9 + modified.tv_nsec))

    def fsync(self, path, datasync):
        return 0

    def statfs(self):
        return os.statvfs(self.folder)


def main():
    folder = os.path.abspath(sys.argv[1])
    server = NoShrink(folder, version="%prog", usage="%prog FOLDER MOUNTPOINT")
    server.parse(sys.argv[2:] + ["-o", "allow_other"], errex=1)
    server.main()


if __name__ == "__main__":
    main()
