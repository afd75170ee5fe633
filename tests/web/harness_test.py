"""The browser tests' own start-up, without a browser: when Chromium's driver
cannot be reached by the name "localhost", the start fails at once, naming
the reason, before any driver is started; and when the browser cannot start
after the page's server has, the page test's set-up stops that server
rather than leave it for the interpreter's exit to wait on.

  harness_test.py
"""

import os
import socket
import sys
import threading
import time
import unittest
from unittest import mock

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
import page_test  # noqa: E402


class HarnessTest(unittest.TestCase):
    def test_unreachable_localhost_fails_at_once_with_the_reason(self):
        cases = {
            "does not resolve": mock.patch.object(socket, "getaddrinfo", side_effect=socket.gaierror(-2, "no name")),
            "elsewhere": mock.patch.object(socket, "getaddrinfo",
                                           return_value=[(socket.AF_INET, 0, 0, "", ("192.0.2.7", 0))]),
        }
        for case, lookup in cases.items():
            with self.subTest(localhost=case), lookup, \
                    mock.patch.object(browser.webdriver, "Chrome", side_effect=AssertionError("driver started")):
                start = time.monotonic()
                with self.assertRaises(RuntimeError) as raised:
                    with browser.chromium():
                        pass
                self.assertLess(time.monotonic() - start, 5)
                self.assertIn("localhost", str(raised.exception))
                self.assertIn("/etc/hosts", str(raised.exception))

    def test_failed_browser_start_stops_the_server_it_followed(self):
        page_test.ARGS = mock.Mock(pages=os.path.dirname(os.path.abspath(__file__)), work="/nonexistent")
        before = set(threading.enumerate())
        with mock.patch.object(browser, "chromium", side_effect=RuntimeError("no browser")):
            with self.assertRaises(RuntimeError):
                page_test.PageTest.setUpClass()
        left = [thread for thread in threading.enumerate() if thread not in before and thread.is_alive()]
        self.assertEqual(left, [], "threads left running after the failed set-up")


if __name__ == "__main__":
    unittest.main(verbosity=2)
