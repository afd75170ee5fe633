"""The web zip as a user gets it: cpack's ZIP of the web build, unpacked
into one folder named after the zip, holding the page's files (the
self-contained page too), the user's README (not the developers') and the
licence, and nothing else.

  zip_test.py --build BUILD_DIR --work DIR
"""

import argparse
import os
import shutil
import subprocess
import sys
import zipfile

EXPECTED = {"tangent-frames.html", "tangent-frames-standalone.html", "tangent-frames.js", "tangent-frames.wasm",
            "tangent-frames.png", "README.txt", "LICENSE"}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    subprocess.run(["cpack", "--config", os.path.join(args.build, "CPackConfig.cmake"), "-B", args.work],
                   check=True, stdout=subprocess.DEVNULL)
    zips = [name for name in os.listdir(args.work) if name.endswith("-web.zip")]
    if len(zips) != 1:
        print("cpack made %r, not one web zip" % zips)
        return 1
    folder = zips[0][:-len(".zip")]
    with zipfile.ZipFile(os.path.join(args.work, zips[0])) as archive:
        names = [name for name in archive.namelist() if not name.endswith("/")]
        readme = archive.read(folder + "/README.txt").decode("utf-8") if folder + "/README.txt" in names else ""
    failures = []
    outside = [name for name in names if not name.startswith(folder + "/")]
    if outside:
        failures.append("outside the folder %s/: %s" % (folder, outside))
    inside = {name[len(folder) + 1:] for name in names if name.startswith(folder + "/")}
    if inside != EXPECTED:
        failures.append("the folder holds %s; missing %s, more than asked %s" %
                        (sorted(inside), sorted(EXPECTED - inside), sorted(inside - EXPECTED)))
    for needed in ("tangent-frames-standalone.html", "http://127.0.0.1:8000/tangent-frames.html", folder):
        if needed not in readme:
            failures.append("the README does not say %r" % needed)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
