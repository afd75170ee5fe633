#!/usr/bin/python3
"""The web page's figures, in headless Chromium (a benchmark, not a test),
beside their floors:

  - bytes the served page downloads (tangent-frames.html, .js, .wasm and
    its icon), each compressed with gzip -9 as a server would send them.
    Goal: at most 400 KB. (The self-contained page's size is shown too.)
  - navigation to first frame, files in the cache: the viewer's copy that
    ends at its first shown frame (tangent-frames-first-frame.html) beside a page
    that only opens an SDL canvas and fills it once (bench-bare-sdl.html);
    both pages are the same page of ours, so the difference is the program.
    Goal: at most 1.5x.
  - the same, cold: each run in a fresh Chromium with an empty profile, the
    viewer beside the bare SDL page (goal: at most 1.5x) and beside a peer,
    the same scene drawn with three.js through WebGL (bench/web/peer.html;
    goal: at most 0.5x the peer's).
  - CPU per shown frame at the browser's frame rate: the whole page
    (tangent-frames.html) and the peer, each in a fresh Chromium, the CPU
    time of all of Chromium's processes over a few seconds divided by the
    frames shown. Goal: at most 0.4x the peer's. The viewer's view stands
    still there, as the peer's does, and a frame like the one before goes
    to the canvas no more; so the viewer is measured too while a drag turns
    the sphere at every frame (its dearest frames), beside the same peer.
  - the frame's cost: the viewer's whole 800x600 frame on one thread into a
    memory window, in the browser (bench_web_frame_cost.html) beside the same
    program built for the desktop (build/bench_web_frame_cost).

three.js is installed from npm into a temporary folder when the benchmark
runs (npm install three), never kept in the tree; without npm or the
registry the peer's figures are left out, and said so. WebGL in a Chromium
without a GPU is SwiftShader's, which the peer's Chromium is allowed.

  bench/web.py [--runs N]        (after cmake --workflow --preset default and web)
  bench/web.py --screenshot docs/web.png    (only the README's picture of the page)
"""

import argparse
import contextlib
import gzip
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
sys.path.insert(0, os.path.join(root, "tests", "web"))
import browser  # noqa: E402

PAGES = os.path.join(root, "build-web")
DESKTOP_FRAME_COST = os.path.join(root, "build", "bench_web_frame_cost")
ENDED = "return (performance.getEntriesByName('tangent-frames-ended')[0] || {}).startTime;"
PEER_FIRST = "return (performance.getEntriesByName('peer-first-frame')[0] || {}).startTime;"
# WebGL without a GPU: SwiftShader, which Chromium runs only when allowed
WEBGL_FLAGS = ["--use-angle=swiftshader", "--enable-unsafe-swiftshader"]


@contextlib.contextmanager
def three_js():
    """A folder holding the peer's page and three.js from npm beside it, or
    None (and why) when npm cannot install it."""
    folder = tempfile.mkdtemp(prefix="tf-peer-")
    try:
        try:
            subprocess.run(["npm", "install", "--no-audit", "--no-fund", "--ignore-scripts", "--prefix", folder,
                            "three"], check=True, capture_output=True, text=True, timeout=300)
        except (OSError, subprocess.SubprocessError) as error:
            yield None, "npm install three failed: %s" % (getattr(error, "stderr", None) or error)
            return
        shutil.copy(os.path.join(here, "web", "peer.html"), folder)
        os.symlink(os.path.join(folder, "node_modules", "three"), os.path.join(folder, "three"))
        version = subprocess.run(["node", "-p", "require('%s/node_modules/three/package.json').version" % folder],
                                 capture_output=True, text=True).stdout.strip()
        yield folder, "three.js " + version
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def wait_for(driver, script, what, timeout=60):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = driver.execute_script(script)
        if value is not None:
            return value
        time.sleep(0.005)
    raise RuntimeError(what + " did not come")


def cold_first_frame(base, page, script):
    """Navigation start to first frame in a fresh Chromium, in ms."""
    with browser.chromium(watch_frames=False, flags=WEBGL_FLAGS) as driver:
        driver.get(base + page)
        return wait_for(driver, script, page + "'s first frame")


def chromium_cpu_seconds(driver):
    """The CPU time so far of the Chromium that `driver` drives, all its processes."""
    parents = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open("/proc/%s/stat" % name) as file:
                    fields = file.read().rsplit(")", 1)[1].split()
                parents[int(name)] = (int(fields[1]), int(fields[11]) + int(fields[12]))
            except (OSError, IndexError, ValueError):
                pass
    tree, grew = {driver.service.process.pid}, True
    while grew:
        more = {pid for pid, (parent, _) in parents.items() if parent in tree} - tree
        grew = bool(more)
        tree |= more
    tree.discard(driver.service.process.pid)
    return sum(parents[pid][1] for pid in tree if pid in parents) / os.sysconf("SC_CLK_TCK")


def mouse(driver, kind, x, y, buttons):
    driver.execute_cdp_cmd("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left",
                                                        "buttons": buttons, "clickCount": 1})


def cpu_per_frame(base, page, frames_script, seconds=5.0, turning=False):
    """CPU ms per shown frame and the frame rate, the page running `seconds`;
    `turning`: all the while a left drag across the canvas moves on by two
    pixels every 1/60 s, so that every frame differs from the one before (the
    input's own cost is counted too)."""
    with browser.chromium(watch_frames=True, flags=WEBGL_FLAGS) as driver:
        driver.get(base + page)
        wait_for(driver, "return (%s) > 30 ? true : null;" % frames_script, page + "'s frames")
        if turning:
            left, top = driver.execute_script(
                "var r = document.getElementById('canvas').getBoundingClientRect(); return [r.left, r.top];")
            x, y = left + 100, top + 300
            mouse(driver, "mouseMoved", x, y, 0)
            mouse(driver, "mousePressed", x, y, 1)
        frames0, cpu0, at0 = driver.execute_script("return " + frames_script), chromium_cpu_seconds(driver), \
            time.monotonic()
        if turning:
            while time.monotonic() < at0 + seconds:
                x += 2
                mouse(driver, "mouseMoved", x, y, 1)
                time.sleep(1 / 60)
        else:
            time.sleep(seconds)
        frames1, cpu1, at1 = driver.execute_script("return " + frames_script), chromium_cpu_seconds(driver), \
            time.monotonic()
    frames = frames1 - frames0
    return 1000.0 * (cpu1 - cpu0) / frames, frames / (at1 - at0)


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
                                   {"width": 832, "height": 800, "deviceScaleFactor": 1, "mobile": False})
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
    print("page download: %.0f KB, %.0f KB with gzip (%d bytes; goal: at most 400 KB, of 1000 bytes)" %
          (raw / 1000, packed / 1000, packed))
    with open(os.path.join(PAGES, "tangent-frames-standalone.html"), "rb") as file:
        data = file.read()
    print("self-contained page: %.0f KB, %.0f KB with gzip" % (len(data) / 1000, len(gzip.compress(data, 9)) / 1000))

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

    with browser.serve(PAGES) as base, three_js() as (peer_folder, peer_name):
        cold = {"viewer": [], "bare": [], "peer": []}
        peer_base = None
        with contextlib.ExitStack() as stack:
            if peer_folder:
                peer_base = stack.enter_context(browser.serve(peer_folder))
            for _ in range(max(3, args.runs // 3)):
                cold["viewer"].append(cold_first_frame(base, "tangent-frames-first-frame.html", ENDED))
                cold["bare"].append(cold_first_frame(base, "bench-bare-sdl.html", ENDED))
                if peer_base:
                    cold["peer"].append(cold_first_frame(peer_base, "peer.html", PEER_FIRST))
            v, b = statistics.median(cold["viewer"]), statistics.median(cold["bare"])
            print("first frame, cold, fresh Chromium: viewer %.0f ms, bare SDL canvas %.0f ms: %.2fx "
                  "(goal: at most 1.5x)" % (v, b, v / b))
            viewer_cpu, viewer_fps = cpu_per_frame(base, "tangent-frames.html", "window.__tfFrames")
            turning_cpu, turning_fps = cpu_per_frame(base, "tangent-frames.html", "window.__tfFrames", turning=True)
            if peer_base:
                p = statistics.median(cold["peer"])
                print("first frame, cold, fresh Chromium: viewer %.0f ms, peer (%s) %.0f ms: %.2fx "
                      "(goal: at most 0.5x)" % (v, peer_name, p, v / p))
                peer_cpu, peer_fps = cpu_per_frame(peer_base, "peer.html", "window.__peerFrames")
                print("CPU per shown frame: viewer %.2f ms at %.0f fps, peer %.2f ms at %.0f fps: %.2fx "
                      "(goal: at most 0.4x)" % (viewer_cpu, viewer_fps, peer_cpu, peer_fps, viewer_cpu / peer_cpu))
                print("CPU per shown frame while a drag turns the sphere: viewer %.2f ms at %.0f fps: %.2fx the "
                      "peer's still frames" % (turning_cpu, turning_fps, turning_cpu / peer_cpu))
            else:
                print("CPU per shown frame: viewer %.2f ms at %.0f fps (%.2f ms at %.0f fps while a drag turns the "
                      "sphere); the peer not measured (%s)" % (viewer_cpu, viewer_fps, turning_cpu, turning_fps,
                                                                peer_name))

    out = subprocess.run([DESKTOP_FRAME_COST], check=True, capture_output=True, text=True).stdout.split()
    desktop_ms = float(out[1])
    print("frame at 800x600 on one thread: browser %.2f ms, desktop %.2f ms: %.2fx" %
          (browser_ms, desktop_ms, browser_ms / desktop_ms))
    return 0


if __name__ == "__main__":
    sys.exit(main())
