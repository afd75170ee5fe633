"""The viewer's page in a real browser: headless Chromium, the page served on
127.0.0.1 by this test. The page must
  - load with the window's title, its canvas at the viewer's size;
  - show as its first frame exactly the desktop snapshot tool's picture of
    that size and view, pixel for pixel but for the frame-rate text and bar
    (the frame rate is the browser's, the snapshot tool's is none);
  - after a left drag, show the snapshot tool's picture at the angles the
    viewer's own mouse handler gives for that drag (web-drag-angles, the
    same code run by node); after a right drag, at the zoom it gives; the
    same for one finger's drag and for a pinch;
  - draw in wireframe while W is held, from the key or the page's button;
  - give the program W and Escape only while the canvas has the focus (which
    it has from the start), and cancel none of the browser's keys;
  - fit the browser's window, at open and after a resize, the program's
    client size kept; at device scales 1, 2 and 3 show the frame's pixels as
    squares, nothing smoothed;
  - end on Escape (the key or the button) and say so with exit code 0, with
    nothing in the console, then start again on request;
  - with a start-up step made to fail (the test build tangent-frames-faults,
    ?fail=...), show the reports as the browser's dialogs in order, then exit
    code 1; the shipped page reads no such query;
  - show how much of its code has come while it loads;
  - say so when its .wasm file is missing or damaged, or when the browser
    lacks WebAssembly's 128-bit SIMD, and, opened from a file, say how to
    open it.
"""

import argparse
import base64
import contextlib
import os
import re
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
from selenium.webdriver.support.ui import Select, WebDriverWait  # noqa: E402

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
        # what was started is stopped even when a later step fails to start
        cls.stack = contextlib.ExitStack()
        try:
            cls.base = cls.stack.enter_context(browser.serve(ARGS.pages))
            cls.driver = cls.stack.enter_context(browser.chromium())
        except BaseException:
            cls.stack.close()
            raise
        os.makedirs(ARGS.work, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.stack.close()

    def setUp(self):
        browser.set_viewport(self.driver, 1024, 768)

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

    def shows_wireframe_while(self, press, release, wireframe):
        """Whether a frame in wireframe is shown between press() and release()."""
        press()
        try:
            for _ in range(60):
                if browser.differing(wireframe, browser.canvas_picture(self.driver), [FRAME_RATE_MASK])[0] == 0:
                    return True
                time.sleep(0.01)
            return False
        finally:
            release()

    def touch(self, kind, points):
        """One touch event of `kind` (touchStart, touchMove, touchEnd) with
        the fingers at canvas pixels `points`, as a touch screen sends it."""
        left, top = self.driver.execute_script(
            "var r = document.getElementById('canvas').getBoundingClientRect(); return [r.left, r.top];")
        self.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {
            "type": kind,
            "touchPoints": [{"x": left + x, "y": top + y, "id": i} for i, (x, y) in enumerate(points)]})

    def layout(self):
        return self.driver.execute_script("""
            function box(id) {
              var r = document.getElementById(id).getBoundingClientRect();
              return {left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height};
            }
            var c = document.getElementById('canvas'), root = document.documentElement;
            return {canvas: box('canvas'), controls: box('controls'), status: box('status'),
                    pixels: [c.width, c.height], viewport: [innerWidth, innerHeight],
                    scrolled: [root.scrollWidth, root.scrollHeight], ratio: devicePixelRatio};""")

    def screenshot(self, clip):
        """The screen's device pixels in the CSS rectangle clip (x, y, width, height)."""
        x, y, width, height = clip
        shot = self.driver.execute_cdp_cmd("Page.captureScreenshot", {
            "format": "png", "clip": {"x": x, "y": y, "width": width, "height": height, "scale": 1}})
        return browser.decode_png(base64.b64decode(shot["data"]))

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

    def test_frame_view_control_colours_and_chooses_the_lines(self):
        self.open_page()
        self.first_frame()
        Select(self.driver.find_element(By.ID, "view-surface")).select_by_visible_text("handedness")
        Select(self.driver.find_element(By.ID, "view-lines")).select_by_visible_text("skew")
        length = self.driver.find_element(By.ID, "view-length")
        length.clear()
        length.send_keys("2")
        self.driver.find_element(By.ID, "view-tangent").click()
        self.frames_pass()
        self.assert_shows(self.snapshot("view", "--colour-surface", "handedness", "--colour-lines", "skew",
                                        "--line-length", "2", "--vectors", "normal,binormal"),
                          browser.canvas_picture(self.driver), "the frame view the control chose")
        # back to the usual frame, bit for bit
        Select(self.driver.find_element(By.ID, "view-surface")).select_by_visible_text("lit")
        Select(self.driver.find_element(By.ID, "view-lines")).select_by_visible_text("vector colours")
        length.clear()
        self.driver.execute_script("document.getElementById('view-length').dispatchEvent(new Event('input', {bubbles: true}));")
        self.driver.find_element(By.ID, "view-tangent").click()
        self.frames_pass()
        self.assert_shows(self.snapshot("start"), browser.canvas_picture(self.driver), "the usual frame again")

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

    def test_browser_without_simd_is_told_so(self):
        # a browser whose WebAssembly has no 128-bit SIMD: the page's probe
        # does not validate and the program's code does not compile (for
        # this page alone: the browser is the other tests' too)
        script = self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
            (function () {
              var fail = function () { return Promise.reject(new WebAssembly.CompileError('invalid SIMD opcode')); };
              WebAssembly.validate = function () { return false; };
              WebAssembly.compile = fail;
              WebAssembly.compileStreaming = fail;
            })();"""})
        try:
            self.open_page()
            self.wait_for("return document.getElementById('status').dataset.state === 'failed';", 30,
                          "the page to report the failure")
        finally:
            self.driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument",
                                        {"identifier": script["identifier"]})
        self.assertEqual(self.status(), "The program could not start: this browser lacks WebAssembly's 128-bit "
                                        "SIMD, which the program needs (Chromium and Edge have it from version 91, "
                                        "Firefox from 89, Safari from 16.4).")
        self.driver.get("about:blank")

    def test_keys_reach_the_program_only_from_the_canvas(self):
        self.open_page()
        self.first_frame()
        self.assertEqual(self.driver.execute_script("return document.activeElement.id;"), "canvas",
                         "the canvas has the focus when the page opens")
        # each key event's cancellation, read once its dispatch is over
        self.driver.execute_script("""
            window.__tfKeys = [];
            window.addEventListener('keydown', function (e) {
              setTimeout(function () { window.__tfKeys.push([e.key, e.defaultPrevented]); });
            }, true);""")
        browser_keys = [Keys.ARROW_DOWN, Keys.ARROW_LEFT, Keys.PAGE_DOWN, Keys.BACKSPACE, Keys.F12,
                        (Keys.CONTROL, "f"), (Keys.CONTROL, "="), (Keys.CONTROL, "l"), (Keys.SHIFT, Keys.ARROW_UP)]

        def press_all(keys):
            for key in keys:
                chain = ActionChains(self.driver)
                if isinstance(key, tuple):
                    chain.key_down(key[0]).send_keys(key[1]).key_up(key[0])
                else:
                    chain.send_keys(key)
                chain.perform()
            self.frames_pass()
            return self.driver.execute_script("var k = window.__tfKeys; window.__tfKeys = []; return k;")

        with self.subTest(focus="canvas"):
            cancelled = [key for key, prevented in press_all(browser_keys) if prevented]
            self.assertEqual(cancelled, [], "keys the program does not read were cancelled")
            self.assertEqual(self.driver.execute_script("return document.activeElement.id;"), "canvas")
        with self.subTest(focus="away"):
            # Tab is the browser's: it takes the focus to the controls
            self.assertEqual(press_all([Keys.TAB]), [["Tab", False]])
            self.assertNotEqual(self.driver.execute_script("return document.activeElement.id;"), "canvas")
            self.driver.execute_script("document.activeElement.blur();")
            wireframe = self.snapshot("wireframe", "--wireframe")
            self.assertFalse(self.shows_wireframe_while(lambda: ActionChains(self.driver).key_down("w").perform(),
                                                        lambda: ActionChains(self.driver).key_up("w").perform(),
                                                        wireframe), "W reached the program without the focus")
            cancelled = [key for key, prevented in press_all(browser_keys + [Keys.ESCAPE]) if prevented]
            self.assertEqual(cancelled, [], "keys were cancelled while the canvas had no focus")
            self.assertEqual(self.status(), "Running.", "Escape reached the program without the focus")

    def test_page_fits_the_window_and_follows_it(self):
        sizes = [(640, 417), (1920, 1080), (390, 844), (640, 417)]
        self.open_page()
        self.first_frame()
        for width, height in sizes:
            with self.subTest(window="%dx%d" % (width, height)):
                browser.set_viewport(self.driver, width, height)
                self.frames_pass()
                got = self.layout()
                self.assertEqual(got["viewport"], [width, height])
                self.assertEqual(got["pixels"], [WIDTH, HEIGHT], "the program's client size")
                self.assertLessEqual(got["scrolled"][0], width, "the page scrolls sideways")
                self.assertLessEqual(got["scrolled"][1], height, "the page scrolls down")
                for part in ("canvas", "controls", "status"):
                    box = got[part]
                    self.assertTrue(box["left"] >= 0 and box["top"] >= 0 and box["right"] <= width and
                                    box["bottom"] <= height, "%s outside the window: %s" % (part, box))
                canvas = got["canvas"]
                self.assertAlmostEqual(canvas["width"] * HEIGHT, canvas["height"] * WIDTH, delta=WIDTH,
                                       msg="the canvas's aspect: %s" % canvas)
                scale = canvas["width"] * got["ratio"] / WIDTH
                rendering = self.driver.execute_script(
                    "return getComputedStyle(document.getElementById('canvas')).imageRendering;")
                if scale >= 1:
                    self.assertAlmostEqual(scale, round(scale), places=3, msg="a whole scale when at least 1")
                    self.assertEqual(rendering, "pixelated")
                else:
                    self.assertEqual(rendering, "auto", "a shrunk canvas drops lines unless smoothed")
                # the canvas takes the room it has: the largest whole scale
                # that fits, or all of it when even one does not
                room = got["ratio"] * min((width - 2 * canvas["left"]) / WIDTH,
                                          (height - canvas["top"] - (got["status"]["bottom"] + 8 - canvas["bottom"]))
                                          / HEIGHT)
                if room >= 1:
                    self.assertAlmostEqual(scale, int(room + 1e-9), places=3)
                else:
                    self.assertAlmostEqual(scale, room, delta=0.01)

    def test_device_scales_show_the_frames_pixels_as_squares(self):
        # a region with the sphere's edge, its lines and the triangle count's text
        region = (0, 24, 400, 180)
        for ratio in (1, 2, 3):
            with self.subTest(scale=ratio):
                browser.set_viewport(self.driver, 1024, 768, ratio)
                self.open_page()
                self.first_frame()
                self.frames_pass()
                got = self.layout()
                self.assertEqual(got["canvas"]["width"] * ratio, WIDTH * ratio, "one device pixel square a pixel")
                frame = browser.canvas_picture(self.driver)
                x, y = got["canvas"]["left"], got["canvas"]["top"]
                shot = self.screenshot((x + region[0], y + region[1], region[2], region[3]))
                self.assertEqual((shot.width, shot.height), (region[2] * ratio, region[3] * ratio))
                colours = set(frame.pixel(fx, fy) for fy in range(HEIGHT) for fx in range(0, WIDTH))
                strange, wrong = set(), []
                for sy in range(shot.height):
                    for sx in range(shot.width):
                        seen = shot.pixel(sx, sy)
                        if seen not in colours:
                            strange.add(seen)
                        want = frame.pixel(region[0] + sx // ratio, region[1] + sy // ratio)
                        if seen != want and len(wrong) < 10:
                            wrong.append((sx, sy, want, seen))
                self.assertEqual(strange, set(), "colours on screen that are not in the frame")
                self.assertEqual(wrong, [], "device pixels unlike their frame pixel (x, y, frame, screen)")

    def test_touch_drag_turns_and_pinch_moves_the_camera(self):
        self.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 2})
        try:
            with self.subTest(gesture="one finger"):
                self.open_page()
                self.first_frame()
                (x0, y0), (x1, y1) = (400, 300), (337, 259)
                self.touch("touchStart", [(x0, y0)])
                self.touch("touchMove", [(x1, y1)])
                self.touch("touchEnd", [])
                self.frames_pass()
                yaw, pitch = self.drag_angles(x0, y0, x1, y1)
                self.assert_shows(self.snapshot("touch-drag", "--yaw", yaw, "--pitch", pitch),
                                  browser.canvas_picture(self.driver),
                                  "after a finger's drag to yaw %s, pitch %s" % (yaw, pitch))
            with self.subTest(gesture="pinch"):
                self.open_page()
                self.first_frame()
                # one finger down, then a second: the pinch alone counts
                self.touch("touchStart", [(300, 300)])
                self.touch("touchStart", [(300, 300), (500, 300)])
                self.touch("touchMove", [(282, 300), (518, 300)])
                self.touch("touchEnd", [])
                self.frames_pass()
                # fingers 36 pixels further apart: a right drag 36 pixels up
                zoom = f32(-20.0 + f32(36 * f32(0.1)))
                self.assert_shows(self.snapshot("pinch", "--zoom", "%.9g" % zoom), browser.canvas_picture(self.driver),
                                  "after a pinch to zoom %.9g" % zoom)
                self.assertEqual(self.driver.execute_script("return [scrollX, scrollY];"), [0, 0])
                self.assertEqual(self.driver.execute_script(
                    "return getComputedStyle(document.getElementById('canvas')).touchAction;"), "none")
        finally:
            self.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": False})

    def accessible(self, selector):
        """The accessible role and name Chromium gives the element."""
        document = self.driver.execute_cdp_cmd("DOM.getDocument", {})
        node = self.driver.execute_cdp_cmd("DOM.querySelector", {"nodeId": document["root"]["nodeId"],
                                                                 "selector": selector})
        tree = self.driver.execute_cdp_cmd("Accessibility.getPartialAXTree",
                                           {"nodeId": node["nodeId"], "fetchRelatives": False})
        info = tree["nodes"][0]
        return info["role"]["value"], info.get("name", {}).get("value", "")

    def test_buttons_send_the_keys_and_are_named(self):
        self.open_page()
        self.first_frame()
        self.assertEqual(self.accessible("#canvas")[0], "application")
        self.assertIn("Tangent frames viewer", self.accessible("#canvas")[1])
        self.assertEqual(self.accessible("button[data-key=w]"), ("button", "W: wireframe"))
        self.assertEqual(self.accessible("button[data-key=Escape]"), ("button", "Escape: quit"))
        wireframe = self.snapshot("wireframe", "--wireframe")
        button = self.driver.find_element(By.CSS_SELECTOR, "button[data-key=w]")
        with self.subTest(held="by the mouse"):
            self.assertTrue(self.shows_wireframe_while(
                lambda: ActionChains(self.driver).click_and_hold(button).perform(),
                lambda: ActionChains(self.driver).release().perform(), wireframe))
        with self.subTest(held="by a finger"):
            rect = self.driver.execute_script(
                "var r = arguments[0].getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];",
                button)
            self.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 2})
            try:
                self.assertTrue(self.shows_wireframe_while(
                    lambda: self.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {
                        "type": "touchStart", "touchPoints": [{"x": rect[0], "y": rect[1]}]}),
                    lambda: self.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {
                        "type": "touchEnd", "touchPoints": []}), wireframe))
            finally:
                self.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": False})
        with self.subTest(held="by the keyboard"):
            self.driver.execute_script("arguments[0].focus();", button)
            self.assertTrue(self.shows_wireframe_while(
                lambda: ActionChains(self.driver).key_down(Keys.SPACE).perform(),
                lambda: ActionChains(self.driver).key_up(Keys.SPACE).perform(), wireframe))
        with self.subTest(button="Escape, by the keyboard"):
            self.driver.execute_script("document.querySelector('button[data-key=Escape]').focus();")
            ActionChains(self.driver).send_keys(Keys.ENTER).perform()
            code = self.wait_for("return document.getElementById('status').dataset.exitCode;", 30,
                                 "the program to end")
            self.assertEqual(code, "0")

    def test_escape_quits_cleanly_and_starts_again(self):
        self.open_page()
        start = self.snapshot("start")
        self.first_frame()
        self.driver.get_log("browser")  # what the load printed
        ActionChains(self.driver).send_keys(Keys.ESCAPE).perform()
        self.wait_for("return document.getElementById('status').dataset.exitCode === '0';", 30, "the program to end")
        time.sleep(0.5)
        errors = [entry["message"] for entry in self.driver.get_log("browser") if entry["level"] in ("SEVERE", "WARNING")]
        self.assertEqual(errors, [], "the console after a quit")
        self.assertEqual(self.driver.execute_script("return document.activeElement.id;"), "restart")
        self.assertEqual(self.accessible("#restart"), ("button", "Start again"))
        ActionChains(self.driver).send_keys(Keys.ENTER).perform()
        self.assert_shows(start, self.first_frame(), "the first frame after starting again")
        self.wait_for("return document.getElementById('status').textContent === 'Running.';", what="running again")

    def test_standalone_page_runs_from_its_file_alone(self):
        folder = os.path.join(os.path.abspath(ARGS.work), "standalone")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        shutil.copy(os.path.join(ARGS.pages, "tangent-frames-standalone.html"), folder)
        self.driver.get("file://" + os.path.join(folder, "tangent-frames-standalone.html"))
        self.assert_shows(self.snapshot("start"), self.first_frame(), "the self-contained page's first frame")
        self.assertEqual(self.driver.title, TITLE)
        self.assertEqual(self.status(), "Running.")
        ActionChains(self.driver).send_keys(Keys.ESCAPE).perform()
        self.wait_for("return document.getElementById('status').dataset.exitCode === '0';", 30, "the program to end")

    def test_progress_is_shown_while_the_code_loads(self):
        size = os.path.getsize(os.path.join(ARGS.pages, "tangent-frames.wasm"))
        self.driver.execute_cdp_cmd("Network.enable", {})
        # nothing from the earlier cases' cache, and about four seconds for the code
        self.driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
        self.driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
            "offline": False, "latency": 0, "downloadThroughput": size / 4, "uploadThroughput": -1})
        try:
            self.open_page()
            seen = []
            end = time.monotonic() + 30
            while time.monotonic() < end and self.status() != "Running.":
                found = re.match(r"Loading the program: (\d+) of (\d+) KB", self.status())
                if found and (not seen or seen[-1] != found.groups()):
                    seen.append(found.groups())
                time.sleep(0.05)
        finally:
            self.driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
                "offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
            self.driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": False})
            self.driver.execute_cdp_cmd("Network.disable", {})
        self.assertGreaterEqual(len(seen), 3, "progress seen: %s" % seen)
        self.assertTrue(all(total == str(round(size / 1024)) for _, total in seen), seen)
        loaded = [int(done) for done, _ in seen]
        self.assertEqual(loaded, sorted(loaded), "the progress went back")
        self.assertLess(loaded[0], loaded[-1])
        self.first_frame()

    def test_served_page_opened_from_its_file_says_how_to_open_it(self):
        self.driver.get("file://" + os.path.join(os.path.abspath(ARGS.pages), "tangent-frames.html"))
        self.wait_for("return document.getElementById('status').dataset.state === 'failed';", 30,
                      "the page to report the failure")
        text = self.status()
        self.assertIn("tangent-frames.wasm could not be fetched", text)
        self.assertIn("tangent-frames-standalone.html", text)
        self.assertIn("http://127.0.0.1:8000/tangent-frames.html", text)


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
