"""A user's mesh in the viewer's page, in headless Chromium, the page and the
meshes of tests/meshes/ served on 127.0.0.1 by this test. The page must
  - open a mesh by ?mesh=NAME (a glTF's buffers fetched beside it), by its
    file picker (a glTF picked with its buffer) and by a drop on the canvas,
    and show as its first frame the desktop snapshot tool's --mesh picture of
    the same file, pixel for pixel but for the frame-rate text and bar;
  - for a file the program cannot show, show the program's one report as the
    browser's dialog and then that line on its status line, exit code 1;
  - refuse ?mesh= for a file of another origin, on its status line, without
    starting the program;
  - opened from its file (the self-contained page), open a picked file.
"""

import argparse
import base64
import contextlib
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support import expected_conditions  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

WIDTH, HEIGHT = 800, 600
FRAME_RATE_MASK = (0, 0, 260, 24)
PAGE_FILES = ("tangent-frames.html", "tangent-frames.js", "tangent-frames.wasm", "tangent-frames.png")
MESH_FILES = ("cube_seams.obj", "quad_tangent.gltf", "quad_tangent.bin", "quad.glb", "sphere.obj",
              "bad/no_uv.obj")
ARGS = None


class MeshPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # the page and the meshes in one folder, served together
        cls.folder = os.path.join(ARGS.work, "served")
        shutil.rmtree(cls.folder, ignore_errors=True)
        os.makedirs(os.path.join(cls.folder, "bad"))
        for name in PAGE_FILES:
            shutil.copy(os.path.join(ARGS.pages, name), cls.folder)
        for name in MESH_FILES:
            shutil.copy(os.path.join(ARGS.meshes, name), os.path.join(cls.folder, name))
        cls.stack = contextlib.ExitStack()
        try:
            cls.base = cls.stack.enter_context(browser.serve(cls.folder))
            cls.driver = cls.stack.enter_context(browser.chromium())
        except BaseException:
            cls.stack.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.stack.close()

    def snapshot(self, mesh):
        path = os.path.join(ARGS.work, os.path.basename(mesh) + ".png")
        subprocess.run([ARGS.snapshot, "--size=%dx%d" % (WIDTH, HEIGHT), "--mesh", os.path.join(ARGS.meshes, mesh),
                        path], check=True, stdout=subprocess.DEVNULL)
        with open(path, "rb") as file:
            return browser.decode_png(file.read())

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

    def shows(self, mesh, what):
        frame = browser.decode_data_url(self.wait_for("return window.__tfFirstFrame;", what="the first frame"))
        count, found = browser.differing(self.snapshot(mesh), frame, [FRAME_RATE_MASK])
        self.assertEqual(count, 0, "%s: %d pixels differ from the snapshot tool's --mesh %s, first ones "
                                   "(x, y, expected, shown): %s" % (what, count, mesh, found))
        self.assertEqual(self.status(), "Running.")

    def open_page(self, query=""):
        self.driver.get(self.base + "tangent-frames.html" + query)

    def test_served_mesh_by_its_query(self):
        for mesh in ("cube_seams.obj", "quad_tangent.gltf", "quad.glb"):
            with self.subTest(mesh=mesh):
                self.open_page("?mesh=" + mesh)
                self.shows(mesh, "?mesh=" + mesh)
        # the sphere written out as OBJ, named as a path
        self.open_page("?mesh=./sphere.obj")
        self.shows("sphere.obj", "?mesh=./sphere.obj")

    def test_picked_files(self):
        for files in (["quad.glb"], ["quad_tangent.gltf", "quad_tangent.bin"]):
            with self.subTest(files=files):
                self.open_page()
                self.wait_for("return window.__tfFirstFrame;", what="the sphere's first frame")
                picker = self.driver.find_element(By.ID, "mesh-picker")
                picker.send_keys("\n".join(os.path.join(ARGS.meshes, name) for name in files))
                self.wait_for("return location.search.indexOf('picked=') >= 0;", 30, "the page to open the mesh")
                self.shows(files[0], "picking " + ", ".join(files))

    def test_self_contained_page_opened_from_its_file_takes_a_picked_file(self):
        self.driver.get("file://" + os.path.join(os.path.abspath(ARGS.pages), "tangent-frames-standalone.html"))
        self.wait_for("return window.__tfFirstFrame;", what="the sphere's first frame")
        self.driver.find_element(By.ID, "mesh-picker").send_keys(os.path.join(ARGS.meshes, "quad.glb"))
        self.wait_for("return location.search.indexOf('picked=') >= 0;", 30, "the page to open the mesh")
        self.shows("quad.glb", "picking quad.glb in the self-contained page opened from its file")

    def test_dropped_file(self):
        self.open_page()
        self.wait_for("return window.__tfFirstFrame;", what="the sphere's first frame")
        with open(os.path.join(ARGS.meshes, "cube_seams.obj"), "rb") as file:
            data = base64.b64encode(file.read()).decode()
        self.driver.execute_script("""
            var bytes = Uint8Array.from(atob(arguments[0]), function (c) { return c.charCodeAt(0); });
            var transfer = new DataTransfer();
            transfer.items.add(new File([bytes], "cube_seams.obj"));
            var canvas = document.getElementById("canvas");
            canvas.dispatchEvent(new DragEvent("dragover", { bubbles: true, cancelable: true, dataTransfer: transfer }));
            canvas.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: transfer }));
        """, data)
        self.wait_for("return location.search.indexOf('picked=') >= 0;", 30, "the page to open the dropped mesh")
        self.shows("cube_seams.obj", "a dropped cube_seams.obj")

    def test_a_file_it_cannot_show_is_its_report_then_the_status_line(self):
        self.open_page("?mesh=bad/no_uv.obj")
        line = "no_uv.obj: no texture coordinates (vt): the frames are computed from u and v"
        alert = WebDriverWait(self.driver, 60).until(expected_conditions.alert_is_present())
        text = alert.text
        alert.accept()
        self.assertTrue(text.startswith(line + "\n\nERROR: " + line + "\n\n"), repr(text))
        code = self.wait_for("return document.getElementById('status').dataset.exitCode;", 30, "the program to end")
        self.assertEqual(code, "1")
        self.assertEqual(self.status(), line + " (the program has ended with exit code 1)")

    def test_query_opens_no_file_of_another_origin(self):
        self.open_page("?mesh=http://example.invalid/cube.obj")
        self.wait_for("return document.getElementById('status').dataset.state === 'failed';", 30,
                      "the page to refuse the mesh")
        self.assertIn("opens only files served beside the page", self.status())
        self.assertIsNone(self.driver.execute_script("return window.__tfFirstFrame;"))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--pages", required=True)
    parser.add_argument("--snapshot", required=True)
    parser.add_argument("--meshes", required=True)
    parser.add_argument("--work", required=True)
    ARGS, rest = parser.parse_known_args()
    # the browser takes picked files by absolute names
    ARGS.meshes = os.path.abspath(ARGS.meshes)
    if not ARGS.snapshot or not os.access(ARGS.snapshot, os.X_OK):
        print("the desktop snapshot tool is missing (%r): build the default preset first" % ARGS.snapshot)
        return 1
    os.makedirs(ARGS.work, exist_ok=True)
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
