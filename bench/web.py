#!/usr/bin/python3
"""The web page's figures, in headless Chromium (a benchmark, not a test):

  - navigation to first frame: the viewer's copy that ends at its first
    shown frame (tangent-frames-first-frame.html) beside a page that only opens an SDL
    canvas and fills it once (bench-bare-sdl.html); both pages are the same
    page of ours, so the difference is the program. Goal: at most 1.5x.
  - bytes the page downloads (tangent-frames.html, .js, .wasm and its icon),
    each compressed with gzip -9 as a server would send them. Goal: at most
    2 MB.
  - the frame's cost: the viewer's whole 800x600 frame on one thread into a
    memory window, in the browser (bench_web_frame_cost.html) beside the same
    program built for the desktop (build/bench_web_frame_cost).

  bench/web.py [--runs N]        (after cmake --workflow --preset default and web)
  bench/web.py --screenshot docs/web.png    (only the README's picture of the page)
"""

import argparse
import gzip
import os
import re
import statistics
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
sys.path.insert(0, os.path.join(root, "tests", "web"))
import browser  # noqa: E402

PAGES = os.path.join(root, "build-web")
DESKTOP_FRAME_COST = os.path.join(root, "build", "bench_web_frame_cost")
ENDED = "return (performance.getEntriesByName('tangent-frames-ended')[0] || {}).startTime;"


def time_to_end(driver, base, page):
    driver.get("about:blank")
    driver.get(base + page)
    end = time.monotonic() + 60
    while time.monotonic() < end:
        value = driver.execute_script(ENDED)
        if value is not None:
            return value
        time.sleep(0.01)
    raise RuntimeError(page + " did not end")


def frame_cost_in_browser(driver, base):
    driver.get(base + "bench_web_frame_cost.html")
    end = time.monotonic() + 300
    while time.monotonic() < end:
        for entry in driver.get_log("browser"):
            found = re.search(r'"(\d+) ([0-9.]+)"', entry["message"])
            if found:
                return float(found.group(2))
        time.sleep(0.2)
    raise RuntimeError("bench_web_frame_cost.html printed nothing")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--screenshot")
    args = parser.parse_args()
    if args.screenshot:
        with browser.serve(PAGES) as base, browser.chromium() as driver:
            driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                   {"width": 832, "height": 690, "deviceScaleFactor": 1, "mobile": False})
            driver.get(base + "tangent-frames.html")
            time.sleep(3)
            driver.save_screenshot(args.screenshot)
        return 0

    sizes = {}
    for name in ("tangent-frames.html", "tangent-frames.js", "tangent-frames.wasm", "tangent-frames.png"):
        with open(os.path.join(PAGES, name), "rb") as file:
            data = file.read()
        sizes[name] = (len(data), len(gzip.compress(data, 9)))
    raw = sum(size for size, _ in sizes.values())
    packed = sum(size for _, size in sizes.values())
    for name, (size, zipped) in sizes.items():
        print("%-22s %9d bytes, %9d with gzip" % (name, size, zipped))
    print("page download: %.2f MB, %.2f MB with gzip (goal: at most 2 MB)" % (raw / 1e6, packed / 1e6))

    with browser.serve(PAGES) as base, browser.chromium(watch_frames=False) as driver:
        viewer, bare = [], []
        time_to_end(driver, base, "tangent-frames-first-frame.html")  # the files in the cache, as on a second visit
        time_to_end(driver, base, "bench-bare-sdl.html")
        for _ in range(args.runs):
            viewer.append(time_to_end(driver, base, "tangent-frames-first-frame.html"))
            bare.append(time_to_end(driver, base, "bench-bare-sdl.html"))
        v, b = statistics.median(viewer), statistics.median(bare)
        print("navigation to first frame: viewer %.1f ms (fastest %.1f), bare SDL canvas %.1f ms (fastest %.1f): "
              "%.2fx (goal: at most 1.5x)" % (v, min(viewer), b, min(bare), v / b))
        browser_ms = frame_cost_in_browser(driver, base)

    out = subprocess.run([DESKTOP_FRAME_COST], check=True, capture_output=True, text=True).stdout.split()
    desktop_ms = float(out[1])
    print("frame at 800x600 on one thread: browser %.2f ms, desktop %.2f ms: %.2fx" %
          (browser_ms, desktop_ms, browser_ms / desktop_ms))
    return 0


if __name__ == "__main__":
    sys.exit(main())
