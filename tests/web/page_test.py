"""The viewer's page in a real browser: headless Chromium, the page served on
127.0.0.1 by this test. The page must
  - load with the window's title, its canvas at the viewer's size;
  - show as its first frame exactly the desktop snapshot tool's picture of
    that size and view, pixel for pixel but for the frame-rate text and bar
    (the frame rate is the browser's, the snapshot tool's is none);
  - after a left drag, show the snapshot tool's picture at the angles the
    viewer's own mouse handler gives for that drag (web-drag-angles, the
    same code run by node); after a right drag, at the zoom it gives;
  - draw in wireframe while W is held;
  - end on Escape and say so with exit code 0;
  - with a start-up step made to fail (the test build tangent-frames-faults,
    ?fail=...), show the reports as the browser's dialogs in order, then exit
    code 1; the shipped page reads no such query;
  - say so when its .wasm file is missing or damaged.

  page_test.py --pages BUILD_DIR --snapshot TOOL --drag-angles WASM_JS --work DIR
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.actions.action_builder import ActionBuilder  # noqa: E402
from selenium.webdriver.common.actions.mouse_button import MouseButton  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support import expected_conditions  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

TITLE = "Tangent Frames: Normals, Tangents and Binormals"
WIDTH, HEIGHT = 800, 600
# the frame-rate text and its bar, top left; the triangle count below stays compared
FRAME_RATE_MASK = (0, 0, 260, 24)
DEVICE_FAILURE = "Failed Creating Rendering Device"
START_FAILURE = "Failed to Create and Start DirectX Application"
WINDOW_FAILURE = "Problem Creating Window (CreateWindowEx(..)"

ARGS = None


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.stack = []
        server = browser.serve(ARGS.pages)
        cls.base = server.__enter__()
        cls.stack.append(server)
        chromium = browser.chromium()
        cls.driver = chromium.__enter__()
        cls.stack.append(chromium)
        os.makedirs(ARGS.work, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        for context in reversed(cls.stack):
            context.__exit__(None, None, None)

    # --- helpers ---------------------------------------------------------------

    def snapshot(self, name, *options):
        path = os.path.join(ARGS.work, name + ".png")
        subprocess.run([ARGS.snapshot, "--size=%dx%d" % (WIDTH, HEIGHT), *options, path], check=True,
                       stdout=subprocess.DEVNULL)
        with open(path, "rb") as file:
            return browser.decode_png(file.read())

    def open_page(self, page="tangent-frames.html"):
        self.driver.get(self.base + page)

    def wait_for(self, script, timeout=60, what="the page"):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            value = self.driver.execute_script(script)
            if value:
                return value
            time.sleep(0.05)
        self.fail("waited %d s for %s; the page says: %s" % (timeout, what, self.status()))

    def status(self):
        return self.driver.execute_script("return document.getElementById('status').textContent;")

    def first_frame(self):
        return browser.decode_data_url(
            self.wait_for("return window.__tfFirstFrame;", what="the first frame"))

    def frames_pass(self, count=3):
        """Waits until `count` more frames have been shown."""
        start = self.driver.execute_script("return window.__tfFrames;")
        self.wait_for("return window.__tfFrames >= %d;" % (start + count), what="frames to be shown")

    def assert_shows(self, expected, actual, what):
        count, found = browser.differing(expected, actual, [FRAME_RATE_MASK])
        self.assertEqual(count, 0, "%s: %d pixels differ outside the frame-rate text, first ones "
                                   "(x, y, expected, shown): %s" % (what, count, found))

    def canvas(self):
        return self.driver.find_element(By.ID, "canvas")

    def drag_angles(self, x0, y0, x1, y1):
        out = subprocess.run(["node", ARGS.drag_angles, str(x0), str(y0), str(x1), str(y1)], check=True,
                             capture_output=True, text=True).stdout.split()
        return out[0], out[1]

    def at(self, x, y):
        """The offset from the canvas's centre (Selenium's origin) of canvas pixel (x, y)."""
        return x - WIDTH // 2, y - HEIGHT // 2

    # --- the cases -------------------------------------------------------------

    def test_page_and_first_frame(self):
        self.open_page()
        frame = self.first_frame()
        self.assertEqual(self.driver.title, TITLE)
        size = self.driver.execute_script(
            "var c = document.getElementById('canvas'), r = c.getBoundingClientRect();"
            "return [c.width, c.height, r.width, r.height];")
        self.assertEqual(size, [WIDTH, HEIGHT, WIDTH, HEIGHT], "canvas pixels and on-page size")
        self.assertIn("Escape", self.driver.find_element(By.ID, "controls").text)
        self.assert_shows(self.snapshot("start"), frame, "the first frame")

    def test_left_drag_turns_by_the_handlers_angles(self):
        self.open_page()
        self.first_frame()
        (x0, y0), (x1, y1) = (400, 300), (337, 259)
        actions = ActionChains(self.driver, duration=0)
        actions.move_to_element_with_offset(self.canvas(), *self.at(x0, y0)).click_and_hold()
        actions.move_to_element_with_offset(self.canvas(), *self.at(x1, y1)).release().perform()
        self.frames_pass()
        yaw, pitch = self.drag_angles(x0, y0, x1, y1)
        self.assert_shows(self.snapshot("left-drag", "--yaw", yaw, "--pitch", pitch),
                          browser.canvas_picture(self.driver), "after a left drag to yaw %s, pitch %s" % (yaw, pitch))

    def test_right_drag_moves_the_camera(self):
        self.open_page()
        self.first_frame()
        (x0, y0), (x1, y1) = (500, 200), (500, 236)
        action = ActionBuilder(self.driver, duration=0)
        action.pointer_action.move_to(self.canvas(), *self.at(x0, y0))
        action.pointer_action.pointer_down(MouseButton.RIGHT)
        action.pointer_action.move_to(self.canvas(), *self.at(x1, y1))
        action.pointer_action.pointer_up(MouseButton.RIGHT)
        action.perform()
        self.frames_pass()
        # the handler's single-precision sum: zoom += (previous y - y) * 0.1f
        zoom = f32(-20.0 + f32((y0 - y1) * f32(0.1)))
        self.assert_shows(self.snapshot("right-drag", "--zoom", "%.9g" % zoom),
                          browser.canvas_picture(self.driver), "after a right drag to zoom %.9g" % zoom)
        self.assertFalse(self.driver.execute_script(
            "return document.querySelectorAll('[role=menu]').length > 0;"), "a context menu opened")

    def test_w_held_draws_wireframe(self):
        self.open_page()
        self.first_frame()
        wireframe = self.snapshot("wireframe", "--wireframe")
        ActionChains(self.driver).key_down("w").perform()
        try:
            # the frame flips the fill mode on every frame while W is down
            seen = None
            for _ in range(40):
                shown = browser.canvas_picture(self.driver)
                if browser.differing(wireframe, shown, [FRAME_RATE_MASK])[0] == 0:
                    seen = shown
                    break
                time.sleep(0.01)
        finally:
            ActionChains(self.driver).key_up("w").perform()
        self.assertIsNotNone(seen, "no frame in wireframe while W was held")

    def test_escape_ends_with_exit_code_0(self):
        self.open_page()
        self.first_frame()
        ActionChains(self.driver).send_keys(Keys.ESCAPE).perform()
        code = self.wait_for("return document.getElementById('status').dataset.exitCode;", 30,
                             "the program to end")
        self.assertEqual(code, "0")
        self.assertIn("ended with exit code 0", self.status())

    def test_failed_start_shows_reports_in_order_then_exit_code_1(self):
        cases = {
            "CreateDevice": [(DEVICE_FAILURE, "Create"), (START_FAILURE, "WinMain")],
            "CreateWindow": [(WINDOW_FAILURE, "WinMain")],
        }
        for step, reports in cases.items():
            with self.subTest(step=step):
                self.open_page("tangent-frames-faults.html?fail=" + step)
                for caption, function in reports:
                    alert = WebDriverWait(self.driver, 60).until(expected_conditions.alert_is_present())
                    text = alert.text
                    alert.accept()
                    # SDL shows a box in a browser as "caption\n\ntext"
                    self.assertTrue(text.startswith(caption + "\n\nERROR: " + caption + "\n\n"), repr(text))
                    self.assertIn("Function: " + function + "\n", text)
                code = self.wait_for("return document.getElementById('status').dataset.exitCode;", 30,
                                     "the program to end")
                self.assertEqual(code, "1")
                self.assertIn("ended with exit code 1", self.status())
                self.assertRaises(Exception, lambda: self.driver.switch_to.alert.text)  # no further box

    def test_shipped_page_reads_no_fault_from_its_query(self):
        self.open_page("tangent-frames.html?fail=CreateDevice")
        self.assert_shows(self.snapshot("start"), self.first_frame(), "the first frame")
        self.assertEqual(self.status(), "Running.")

    def test_missing_or_damaged_wasm_is_named_on_the_page(self):
        cases = {"missing": None, "damaged": b"\0asm\1\0\0\0 not a program"}
        for case, content in cases.items():
            with self.subTest(case=case):
                folder = os.path.join(ARGS.work, "pages-" + case)
                shutil.rmtree(folder, ignore_errors=True)
                os.makedirs(folder)
                for name in ("tangent-frames.html", "tangent-frames.js"):
                    shutil.copy(os.path.join(ARGS.pages, name), folder)
                if content is not None:
                    with open(os.path.join(folder, "tangent-frames.wasm"), "wb") as file:
                        file.write(content)
                with browser.serve(folder) as base:
                    self.driver.get(base + "tangent-frames.html")
                    self.wait_for("return document.getElementById('status').dataset.state === 'failed';", 30,
                                  "the page to report the failure")
                    text = self.status()
                self.assertIn("tangent-frames.wasm is " + case, text)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--pages", required=True)
    parser.add_argument("--snapshot", required=True)
    parser.add_argument("--drag-angles", required=True)
    parser.add_argument("--work", required=True)
    ARGS, rest = parser.parse_known_args()
    if not ARGS.snapshot or not os.access(ARGS.snapshot, os.X_OK):
        print("the desktop snapshot tool is missing (%r): build the default preset first" % ARGS.snapshot)
        return 1
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
