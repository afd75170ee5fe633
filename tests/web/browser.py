"""What the browser test and the web benchmark share: a static HTTP server
on 127.0.0.1 on a free port, headless Chromium driven through Selenium
(Debian's chromium, chromium-driver and python3-selenium), and pictures read
back from the page's canvas as PNG (toDataURL) or from the snapshot tool's
files, decoded here with zlib alone."""

import base64
import contextlib
import functools
import http.server
import os
import shutil
import socket
import struct
import tempfile
import threading
import zlib

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"

# Before any of the page's own scripts: counts the animation frames the page
# asks for and keeps the canvas as it stood when the first was asked for.
# The program asks for one right after each frame it shows, so the first
# request follows its first frame.
FRAME_WATCH = """
(function () {
  var ask = window.requestAnimationFrame.bind(window);
  window.__tfFrames = 0;
  window.__tfFirstFrame = null;
  window.requestAnimationFrame = function (callback) {
    window.__tfFrames += 1;
    if (window.__tfFrames === 1) {
      var canvas = document.getElementById("canvas");
      if (canvas) window.__tfFirstFrame = canvas.toDataURL("image/png");
      window.__tfFirstFrameAt = performance.now();
    }
    return ask(callback);
  };
})();
"""


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map, **{".wasm": "application/wasm"})

    def log_message(self, *args):
        pass


@contextlib.contextmanager
def serve(folder):
    """Serves `folder` on 127.0.0.1 on a port the system picks; yields the base URL."""
    handler = functools.partial(_QuietHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield "http://127.0.0.1:%d/" % server.server_address[1]
    finally:
        server.shutdown()
        server.server_close()
        thread.join()


def set_viewport(driver, width, height, scale=1):
    """The page's viewport in CSS pixels and its device scale, as a window of
    that size on such a screen would give (a resize event follows)."""
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "deviceScaleFactor": scale, "mobile": False})


@contextlib.contextmanager
def chromium(watch_frames=True, viewport=(1024, 768), flags=()):
    """Headless Chromium with a new empty profile and a viewport of the given
    size at scale 1, ended on leaving."""
    for program in (CHROMIUM, CHROMEDRIVER):
        if not os.access(program, os.X_OK):
            raise RuntimeError("%s is missing: run scripts/setup.sh web" % program)
    # Selenium reaches the driver at "localhost", and waits half a minute for
    # it when that name does not lead to this machine: say so at once
    try:
        local = {info[4][0] for info in socket.getaddrinfo("localhost", None)}
    except OSError as error:
        raise RuntimeError("'localhost' does not resolve (%s): the browser's driver is reached by that name; "
                           "add '127.0.0.1 localhost' to /etc/hosts" % error) from None
    if not any(address == "::1" or address.startswith("127.") for address in local):
        raise RuntimeError("'localhost' resolves to %s, not to this machine: the browser's driver is reached by "
                           "that name; add '127.0.0.1 localhost' to /etc/hosts" % sorted(local))
    profile = tempfile.mkdtemp(prefix="tf-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--window-size=1024,768", *flags):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    # alerts stay open for the test to read, in order
    options.set_capability("unhandledPromptBehavior", "ignore")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    try:
        driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    except BaseException:
        shutil.rmtree(profile, ignore_errors=True)
        raise
    try:
        set_viewport(driver, *viewport)
        if watch_frames:
            driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": FRAME_WATCH})
        yield driver
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


class Picture:
    """An RGB picture: width, height and 3 bytes a pixel, rows top first."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def pixel(self, x, y):
        at = (y * self.width + x) * 3
        return tuple(self.rgb[at:at + 3])


def _unfilter(kind, line, previous, step):
    out = bytearray(line)
    if kind == 1:
        for i in range(step, len(out)):
            out[i] = (out[i] + out[i - step]) & 0xFF
    elif kind == 2:
        for i in range(len(out)):
            out[i] = (out[i] + previous[i]) & 0xFF
    elif kind == 3:
        for i in range(len(out)):
            left = out[i - step] if i >= step else 0
            out[i] = (out[i] + ((left + previous[i]) >> 1)) & 0xFF
    elif kind == 4:
        for i in range(len(out)):
            a = out[i - step] if i >= step else 0
            b = previous[i]
            c = previous[i - step] if i >= step else 0
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            out[i] = (out[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
    elif kind != 0:
        raise ValueError("unknown PNG filter %d" % kind)
    return out


def decode_png(data):
    """The RGB picture of an 8-bit RGB or RGBA PNG (alpha must be opaque)."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at, chunks, header = 8, [], None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            chunks.append(body)
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError("only 8-bit RGB or RGBA PNGs without interlacing are read")
    step = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(chunks))
    stride = width * step
    rgb = bytearray(width * height * 3)
    previous = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        line = _unfilter(raw[start], raw[start + 1:start + 1 + stride], previous, step)
        previous = line
        if step == 3:
            rgb[y * width * 3:(y + 1) * width * 3] = line
        else:
            if any(line[i] != 255 for i in range(3, stride, 4)):
                raise ValueError("the picture is not opaque")
            row = bytearray(width * 3)
            row[0::3], row[1::3], row[2::3] = line[0::4], line[1::4], line[2::4]
            rgb[y * width * 3:(y + 1) * width * 3] = row
    return Picture(width, height, bytes(rgb))


def decode_data_url(url):
    prefix = "data:image/png;base64,"
    if not url or not url.startswith(prefix):
        raise ValueError("not a PNG data URL")
    return decode_png(base64.b64decode(url[len(prefix):]))


def canvas_picture(driver):
    """The canvas as it stands now, read back with toDataURL."""
    return decode_data_url(driver.execute_script("return document.getElementById('canvas').toDataURL('image/png');"))


def differing(expected, actual, masks=()):
    """The positions where two pictures of one size differ outside the
    masks ((x, y, width, height) each), up to the first 20, and their count."""
    if (expected.width, expected.height) != (actual.width, actual.height):
        raise ValueError("sizes differ: %dx%d and %dx%d" %
                         (expected.width, expected.height, actual.width, actual.height))
    found, count = [], 0
    width = expected.width
    a, b = expected.rgb, actual.rgb
    for y in range(expected.height):
        row = slice(y * width * 3, (y + 1) * width * 3)
        if a[row] == b[row]:
            continue
        for x in range(width):
            if any(mx <= x < mx + mw and my <= y < my + mh for mx, my, mw, mh in masks):
                continue
            at = (y * width + x) * 3
            if a[at:at + 3] != b[at:at + 3]:
                count += 1
                if len(found) < 20:
                    found.append((x, y, tuple(a[at:at + 3]), tuple(b[at:at + 3])))
    return count, found
