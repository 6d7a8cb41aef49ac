#!/usr/bin/env python3
"""The Windows release files, run by cpack after it made a zip
(packaging/windows/post_build.cmake) and by .ci/windows for the release:

  release.py zip ZIP EPOCH
      Writes ZIP anew from what it holds, so that the same files give the
      same bytes: entries in name order, every time EPOCH (the source
      date, in seconds since 1970), no owner, and attributes that say only
      folder or file.

  release.py manifests OUT_DIR VERSION URL ZIP...
      Writes SHA256SUMS beside the zips (in OUT_DIR), and the manifests of
      the two Windows package managers for them: winget's three files
      (manifests/) and scoop's nc2cdl.json. ZIP names end in -win64.zip or
      -win32.zip; URL is where the zips are published, the zip's name
      after it.
"""
import hashlib
import json
import os
import sys
import time
import zipfile

FOLDER_ATTRIBUTE = 0x10   # FILE_ATTRIBUTE_DIRECTORY
FILE_ATTRIBUTE = 0x20     # FILE_ATTRIBUTE_ARCHIVE


def rewrite_zip(path, epoch):
    # A zip's times are in the DOS form, from 1980 on, in two seconds.
    when = time.gmtime(max(epoch, 315532800))[:6]
    with zipfile.ZipFile(path) as old:
        entries = [(info.filename, old.read(info)) for info in old.infolist()]
    names = set()
    for name, _ in entries:
        parts = name.rstrip("/").split("/")
        for k in range(1, len(parts)):
            names.add("/".join(parts[:k]) + "/")
    files = {name: data for name, data in entries if not name.endswith("/")}
    names.update(files)
    new = path + ".new"
    with zipfile.ZipFile(new, "w") as out:
        for name in sorted(names):
            info = zipfile.ZipInfo(name, date_time=when)
            info.create_system = 0  # attributes as Windows keeps them
            if name.endswith("/"):
                info.external_attr = FOLDER_ATTRIBUTE
                out.writestr(info, b"")
            else:
                info.external_attr = FILE_ATTRIBUTE
                info.compress_type = zipfile.ZIP_DEFLATED
                out.writestr(info, files[name], compresslevel=9)
    os.replace(new, path)


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


ARCHITECTURES = {"win64": ("x64", "64bit"), "win32": ("x86", "32bit")}


def write(path, text):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "w", newline="\n") as f:
        f.write(text)


def manifests(out_dir, version, url, zips):
    zips = sorted(zips)
    found = []
    for path in zips:
        name = os.path.basename(path)
        stem = name[:-len(".zip")]
        kind = stem.rsplit("-", 1)[-1]
        if not name.endswith(".zip") or kind not in ARCHITECTURES:
            sys.exit(f"release.py: {name} is no -win64.zip or -win32.zip")
        found.append((name, stem, kind, sha256(path)))
    write(os.path.join(out_dir, "SHA256SUMS"), "".join(f"{h}  {n}\n" for n, _, _, h in found))

    package = "nc2cdl.nc2cdl"
    head = (f"PackageIdentifier: {package}\nPackageVersion: {version}\n")
    folder = os.path.join(out_dir, "manifests", "n", "nc2cdl", "nc2cdl", version)
    write(os.path.join(folder, f"{package}.yaml"),
          head + "DefaultLocale: en-US\nManifestType: version\nManifestVersion: 1.6.0\n")
    write(os.path.join(folder, f"{package}.locale.en-US.yaml"),
          head + "PackageLocale: en-US\nPublisher: The nc2cdl developers\nPackageName: nc2cdl\n"
          "License: MIT\nShortDescription: Converts NC part programs into CDL wireframe drawings, "
          "and draws them as SVG pictures\nManifestType: defaultLocale\nManifestVersion: 1.6.0\n")
    # Every zip holds the same files under a folder named as the zip.
    installers = ""
    for name, stem, kind, digest in found:
        installers += (f"- Architecture: {ARCHITECTURES[kind][0]}\n"
                       f"  InstallerUrl: {url}/{name}\n"
                       f"  InstallerSha256: {digest.upper()}\n"
                       "  NestedInstallerFiles:\n" +
                       "".join(f"  - RelativeFilePath: {stem}\\{p}.exe\n    PortableCommandAlias: {p}\n"
                               for p in ("nc2cdl", "cdl2svg", "cdl2html")))
    write(os.path.join(folder, f"{package}.installer.yaml"),
          head + "InstallerType: zip\nNestedInstallerType: portable\nMinimumOSVersion: 6.1.0\n"
          "Installers:\n" + installers + "ManifestType: installer\nManifestVersion: 1.6.0\n")

    scoop = {
        "version": version,
        "description": "Converts NC part programs into CDL wireframe drawings, and draws them as SVG pictures",
        "homepage": url.rsplit("/", 1)[0],
        "license": "MIT",
        "architecture": {
            ARCHITECTURES[kind][1]: {"url": f"{url}/{name}", "hash": digest, "extract_dir": stem}
            for name, stem, kind, digest in found
        },
        "bin": ["nc2cdl.exe", "cdl2svg.exe", "cdl2html.exe"],
    }
    write(os.path.join(out_dir, "nc2cdl.json"), json.dumps(scoop, indent=4) + "\n")


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "zip":
        rewrite_zip(sys.argv[2], int(sys.argv[3]))
    elif len(sys.argv) >= 6 and sys.argv[1] == "manifests":
        manifests(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:])
    else:
        sys.exit(__doc__)
