"""The self-contained page in Firefox ESR (Debian's firefox-esr), opened
from its file: it shows the snapshot tool's first frame, pixel for pixel
but for the frame-rate text, and ends on Escape with exit code 0. Firefox
is driven over WebDriver BiDi, which it serves itself on 127.0.0.1 on a
port it picks (no separate driver: Debian has none, and npm's geckodriver
package downloads its program from elsewhere at install time).

  firefox_test.py --pages BUILD_DIR --snapshot TOOL --work DIR
"""

import argparse
import itertools
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import trio
from trio_websocket import open_websocket_url

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

FIREFOX = "/usr/bin/firefox-esr"
WIDTH, HEIGHT = 800, 600
FRAME_RATE_MASK = (0, 0, 260, 24)
ARGS = None


class Firefox:
    """Headless Firefox with an empty profile and its BiDi endpoint."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="tf-firefox-")
        self.process = subprocess.Popen([FIREFOX, "--headless", "--no-remote", "--profile", self.profile,
                                         "--remote-debugging-port", "0", "about:blank"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.url = None
        found = threading.Event()

        def read():
            for line in self.process.stderr:
                match = re.search(r"WebDriver BiDi listening on (ws://127\.0\.0\.1:\d+)", line)
                if match and not found.is_set():
                    self.url = match.group(1) + "/session"
                    found.set()
        threading.Thread(target=read, daemon=True).start()
        if not found.wait(60):
            self.close()
            raise RuntimeError("Firefox did not open its WebDriver BiDi port within 60 s")

    def close(self):
        self.process.kill()
        self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


class Session:
    """Commands over one BiDi connection, each awaited for its answer."""

    def __init__(self, socket):
        self.socket, self.ids = socket, itertools.count(1)

    async def call(self, method, **params):
        number = next(self.ids)
        await self.socket.send_message(json.dumps({"id": number, "method": method, "params": params}))
        while True:
            answer = json.loads(await self.socket.get_message())
            if answer.get("id") == number:
                if answer.get("type") == "error" or "error" in answer:
                    raise RuntimeError("%s: %s %s" % (method, answer.get("error"), answer.get("message")))
                return answer["result"]

    async def evaluate(self, context, expression):
        result = await self.call("script.evaluate", expression=expression, target={"context": context},
                                 awaitPromise=False)
        if result.get("type") == "exception":
            raise RuntimeError("%s: %s" % (expression, result["exceptionDetails"]["text"]))
        return result["result"].get("value")

    async def wait_for(self, context, expression, what, timeout=60):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            value = await self.evaluate(context, expression)
            if value:
                return value
            await trio.sleep(0.05)
        status = await self.evaluate(context, "document.getElementById('status').textContent")
        raise AssertionError("waited %d s for %s; the page says: %s" % (timeout, what, status))


class FirefoxTest(unittest.TestCase):
    def test_standalone_page_from_its_file(self):
        folder = os.path.join(os.path.abspath(ARGS.work), "firefox")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        shutil.copy(os.path.join(ARGS.pages, "tangent-frames-standalone.html"), folder)
        expected_path = os.path.join(folder, "start.png")
        subprocess.run([ARGS.snapshot, "--size=%dx%d" % (WIDTH, HEIGHT), expected_path], check=True,
                       stdout=subprocess.DEVNULL)
        with open(expected_path, "rb") as file:
            expected = browser.decode_png(file.read())
        page = "file://" + os.path.join(folder, "tangent-frames-standalone.html")
        firefox = Firefox()
        try:
            trio.run(self.run_page, firefox.url, page, expected)
        finally:
            firefox.close()

    async def run_page(self, url, page, expected):
        async with open_websocket_url(url) as socket:
            session = Session(socket)
            await session.call("session.new", capabilities={})
            context = (await session.call("browsingContext.getTree"))["contexts"][0]["context"]
            await session.call("browsingContext.setViewport", context=context,
                               viewport={"width": 1024, "height": 768})
            await session.call("browsingContext.navigate", context=context, url=page, wait="complete")
            await session.wait_for(context, "document.getElementById('status').textContent === 'Running.'",
                                   "the program to run")
            # a few frames on, the first one long shown
            await trio.sleep(0.5)
            shown = browser.decode_data_url(
                await session.evaluate(context, "document.getElementById('canvas').toDataURL('image/png')"))
            count, found = browser.differing(expected, shown, [FRAME_RATE_MASK])
            self.assertEqual(count, 0, "Firefox's frame: %d pixels differ, first ones: %s" % (count, found))
            self.assertEqual(await session.evaluate(context, "document.activeElement.id"), "canvas")
            await session.call("input.performActions", context=context, actions=[{
                "type": "key", "id": "keyboard",
                "actions": [{"type": "keyDown", "value": "\uE00C"}, {"type": "keyUp", "value": "\uE00C"}]}])
            code = await session.wait_for(context, "document.getElementById('status').dataset.exitCode",
                                          "the program to end")
            self.assertEqual(code, "0")
            await session.call("session.end")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--pages", required=True)
    parser.add_argument("--snapshot", required=True)
    parser.add_argument("--work", required=True)
    ARGS, rest = parser.parse_known_args()
    for program, what in ((ARGS.snapshot, "the desktop snapshot tool: build the default preset first"),
                          (FIREFOX, "Firefox ESR: run scripts/setup.sh web")):
        if not program or not os.access(program, os.X_OK):
            print("%r is missing (%s)" % (program, what))
            return 1
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
