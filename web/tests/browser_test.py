#!/usr/bin/env python3
"""The link-test page in headless Chromium, driven by Selenium, against
busweb, the bus daemon, the plug-in host with both plug-ins, the DNP3 and
IEC 104 simulators and the IEC client application with its store (filled
beforehand with known rows). Saves a screenshot of each view.

Fails (never skips) when the browser, its driver or Selenium is missing."""

import argparse
import os
import re
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

SCALE = float(os.environ.get("FB_TIME_SCALE", "1") or 1)
BIN = os.environ.get("FB_BIN_DIR", "")
USER, PASSWORD = "operator", "pässword with 'quotes'"


def scaled(seconds):
    return seconds * SCALE


def wait_for(cond, timeout, what):
    deadline = time.monotonic() + scaled(timeout)
    while time.monotonic() < deadline:
        value = cond()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Device:
    """Processes of the device in miniature, in one temporary folder."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="busweb-browser-")
        self.procs = []
        self.sock = os.path.join(self.dir, "ubus.sock")
        self.uci = os.path.join(self.dir, "uci")
        os.mkdir(self.uci)
        self.env = dict(os.environ, UCI_CONFIG_DIR=self.uci, UBUS_SOCKET=self.sock)

    def start(self, name, argv):
        log = open(os.path.join(self.dir, name + ".log"), "w+")
        p = subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT, env=self.env)
        p.log_path = log.name
        self.procs.append(p)
        return p

    def log(self, p):
        with open(p.log_path) as f:
            return f.read()

    def wait_log(self, p, pattern, timeout=20):
        def seen():
            if p.poll() is not None:
                raise AssertionError("%s exited: %s" % (p.args[0], self.log(p)))
            return re.search(pattern, self.log(p))
        return wait_for(seen, timeout, pattern + " from " + p.args[0])

    def stop(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(timeout=scaled(10))
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


class Page(unittest.TestCase):
    dev = None
    driver = None
    shots = None

    @classmethod
    def setUpClass(cls):
        # Imported here so that a missing package fails the test with its name.
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service

        dev = cls.dev = Device()
        try:
            cls.start_device(dev)
            opts = webdriver.ChromeOptions()
            opts.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
            for a in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
                      "--window-size=1280,1000", "--user-data-dir=" + os.path.join(dev.dir, "profile")):
                opts.add_argument(a)
            service = Service(executable_path=shutil.which("chromedriver") or "/usr/bin/chromedriver",
                              log_path=os.path.join(dev.dir, "chromedriver.log"))
            cls.driver = webdriver.Chrome(service=service, options=opts)
            cls.driver.set_page_load_timeout(scaled(60))
        except BaseException:
            dev.stop()
            raise

    @classmethod
    def start_device(cls, dev):
        dev.dnp3_port = free_port()
        dev.iec_port = free_port()
        write(os.path.join(dev.uci, "dnp3_client"),
              "config global 'global'\n\toption rpc_debug_level '1'\n\n"
              "config tcp_client '1'\n\toption name 'plc'\n\toption enabled '1'\n"
              "\toption ip '127.0.0.1'\n\toption port '%d'\n\toption local_addr '1'\n"
              "\toption remote_addr '10'\n\toption timeout '%d'\n\n"
              "config instance 'counters'\n\toption name 'counters'\n\toption enabled '1'\n"
              "\toption data_type '20'\n\toption index '0'\n\toption count '4'\n"
              "\toption client_id '1'\n" % (dev.dnp3_port, max(5, int(scaled(5)))))
        write(os.path.join(dev.uci, "iec60870_client"), "config global 'global'\n\toption debug_level '4'\n")
        r = subprocess.run([os.path.join(BIN, "busweb-passwd"), USER], input=PASSWORD + "\n", text=True,
                           env=dev.env, capture_output=True)
        assert r.returncode == 0, r.stderr

        ubusd = dev.start("ubusd", [os.path.join(BIN, "ubusd"), "-s", dev.sock])
        wait_for(lambda: os.path.exists(dev.sock) or ubusd.poll() is not None, 20, "the bus socket")
        plugins = os.path.join(dev.dir, "plugins")
        os.mkdir(plugins)
        for so in ("halyard.so", "bollard.so"):
            os.symlink(os.path.join(BIN, "..", "plugins", so), os.path.join(plugins, so))
        dev.start("plugin-host", [os.path.join(BIN, "plugin-host"), "-s", dev.sock, "-d", plugins])
        for obj in ("dnp3_client.rpc", "iec60870_client.rpc"):
            r = subprocess.run([os.path.join(BIN, "ubus"), "-s", dev.sock, "-t", str(int(scaled(30))),
                                "wait_for", obj], capture_output=True, text=True)
            assert r.returncode == 0, "no %s on the bus: %s" % (obj, r.stderr)
        dev.wait_log(dev.start("dnp3", [os.path.join(BIN, "dnp3-outstation"), "--tcp",
                                        "127.0.0.1:%d" % dev.dnp3_port, "--address", "10", "--master", "1"]),
                     "ready")
        dev.wait_log(dev.start("iec104", [os.path.join(BIN, "iec104-server"), "--listen",
                                          "127.0.0.1:%d" % dev.iec_port, "--type", "1", "--type", "13",
                                          "--count", "3"]),
                     "listening on")
        dev.silent_port = free_port()
        dev.wait_log(dev.start("silent", [os.path.join(BIN, "iec104-server"), "--listen",
                                          "127.0.0.1:%d" % dev.silent_port, "--fault", "silence"]),
                     "listening on")
        cls.start_application(dev)
        web = dev.start("busweb", [os.path.join(BIN, "busweb"), "--listen", "127.0.0.1:0",
                                   "--socket", dev.sock])
        port = dev.wait_log(web, r"listening on http://127\.0\.0\.1:(\d+)/").group(1)
        dev.url = "http://127.0.0.1:%s/" % port

    # Known rows of two points that no configured client writes: point 500
    # every 6 s over the last hour, point 501 every 17 s over the last day.
    HISTORY_CLIENT = 7

    @classmethod
    def start_application(cls, dev):
        now = int(time.time())
        dev.rows = {500: [now - 6 * i for i in range(600)], 501: [now - 17 * i for i in range(5082)]}
        dev.db = os.path.join(dev.dir, "app.db")
        db = sqlite3.connect(dev.db)
        # the table as files from before the index have it
        db.execute("CREATE TABLE iec60870_data (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TIMESTAMP, "
                   "data JSON, client_id INT, type INT, ca INT, ioa INT, cot INT, iteration INT)")
        for ioa, times in dev.rows.items():
            db.executemany("INSERT INTO iec60870_data(timestamp, data, client_id, type, ca, ioa, cot, iteration) "
                           "VALUES (?, ?, ?, 13, 1, ?, 3, 0)",
                           [(t, '{"quality":"%s","value":%f}' % ("INVALID" if i % 50 == 7 else "GOOD", (i % 40) / 4),
                             cls.HISTORY_CLIENT, ioa) for i, t in enumerate(sorted(times))])
        db.commit()
        db.close()
        os.chmod(dev.db, 0o770)
        dev.app_port = free_port()
        dev.wait_log(dev.start("iec104-app", [os.path.join(BIN, "iec104-server"), "--listen",
                                              "127.0.0.1:%d" % dev.app_port, "--type", "13", "--count", "2",
                                              "--spontaneous", "1"]),
                     "listening on")
        app_uci = os.path.join(dev.dir, "app-uci")
        os.mkdir(app_uci)
        write(os.path.join(app_uci, "iec60870_client"),
              "config global 'global'\n\toption debug_level '4'\n\toption db_path '%s'\n"
              "\toption db_bulk_max_size '1'\n\n"
              "config client '3'\n\toption name 'sub3'\n\toption enabled '1'\n\toption proto '104'\n"
              "\toption ip '127.0.0.1'\n\toption port '%d'\n\toption timeout '20'\n\toption period '1'\n"
              "\tlist io 'a:1300:1:13'\n\tlist io 'b:1301:1:13'\n" % (dev.db, dev.app_port))
        env = dict(dev.env, UCI_CONFIG_DIR=app_uci)
        log = open(os.path.join(dev.dir, "app.log"), "w+")
        app = subprocess.Popen([os.path.join(BIN, "iec60870-client-app")], stdout=log, stderr=subprocess.STDOUT,
                               env=env)
        app.log_path = log.name
        dev.procs.append(app)
        r = subprocess.run([os.path.join(BIN, "ubus"), "-s", dev.sock, "-t", str(int(scaled(30))),
                            "wait_for", "iec60870_client.app"], capture_output=True, text=True)
        assert r.returncode == 0, "no iec60870_client.app on the bus: " + dev.log(app)

    @classmethod
    def tearDownClass(cls):
        if cls.driver:
            cls.driver.quit()
        cls.dev.stop()

    # helpers

    def el(self, elem_id):
        from selenium.webdriver.common.by import By
        return self.driver.find_element(By.ID, elem_id)

    def until(self, cond, what, timeout=60):
        from selenium.webdriver.support.ui import WebDriverWait
        return WebDriverWait(self.driver, scaled(timeout), poll_frequency=0.1).until(
            lambda d: cond(), "timed out waiting for " + what)

    def fill(self, elem_id, value):
        e = self.el(elem_id)
        if e.tag_name == "select":
            from selenium.webdriver.support.ui import Select
            Select(e).select_by_value(str(value))
        else:
            e.clear()
            e.send_keys(str(value))

    def rows(self, table_id):
        from selenium.webdriver.common.by import By
        return [[td.text for td in tr.find_elements(By.TAG_NAME, "td")]
                for tr in self.el(table_id).find_elements(By.CSS_SELECTOR, "tbody tr")]

    def shot(self, name):
        os.makedirs(self.shots, exist_ok=True)
        self.driver.save_screenshot(os.path.join(self.shots, name + ".png"))

    def login(self):
        # Each test starts logged out, whatever the one before left.
        self.driver.get(self.dev.url)
        self.driver.execute_script("sessionStorage.clear()")
        self.driver.refresh()
        self.until(lambda: self.el("username").is_displayed(), "the login form")
        self.fill("username", USER)
        self.fill("password", PASSWORD)
        self.el("login-button").click()
        self.until(lambda: self.el("app-view").is_displayed(), "the test view")

    def run_test(self, prefix):
        self.el(prefix + "-test").click()
        self.until(lambda: self.el(prefix + "-test").is_enabled() and not self.el(prefix + "-busy").is_displayed(),
                   "the %s test to finish" % prefix, timeout=120)

    # tests, run in name order

    def test_1_login_refuses_a_wrong_password(self):
        self.driver.get(self.dev.url)
        self.until(lambda: self.el("username").is_displayed(), "the login form")
        self.shot("login")
        self.fill("username", USER)
        self.fill("password", "wrong")
        self.el("login-button").click()
        self.until(lambda: self.el("login-error").is_displayed(), "the login error")
        self.assertEqual(self.el("login-error").text, "Wrong user name or password")
        self.assertFalse(self.el("app-view").is_displayed())

    def test_2_dnp3_tcp_test_shows_the_points(self):
        self.login()
        self.el("tab-dnp3").click()
        for k, v in (("dnp3-ip", "127.0.0.1"), ("dnp3-port", self.dev.dnp3_port), ("dnp3-data-type", 20),
                     ("dnp3-index", 0), ("dnp3-count", 4), ("dnp3-local-addr", 1), ("dnp3-remote-addr", 10),
                     ("dnp3-timeout", max(5, int(scaled(5))))):
            self.fill(k, v)
        self.run_test("dnp3")
        self.assertFalse(self.el("dnp3-error").is_displayed(), self.el("dnp3-error").text)
        rows = self.rows("dnp3-result")
        year = time.strftime("%Y", time.gmtime())
        # The simulator's counters count from 100 and report ONLINE.
        self.assertEqual([r[:4] for r in rows], [[str(i), "COUNTER", str(100 + i), "ONLINE"] for i in range(5)])
        for r in rows:
            self.assertRegex(r[4], r"^%s-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} UTC$" % year)
        # Sorting: the index header twice gives the highest index first.
        header = self.driver.find_element("css selector", "#dnp3-result th[data-key=index]")
        header.click()
        header.click()
        self.assertEqual([r[0] for r in self.rows("dnp3-result")], ["4", "3", "2", "1", "0"])
        self.shot("dnp3")

    def test_3_iec104_interrogation_shows_the_objects(self):
        self.login()
        self.el("tab-iec").click()
        for k, v in (("iec-proto", "104"), ("iec-ip", "127.0.0.1"), ("iec-port", self.dev.iec_port),
                     ("iec-mode", "interrogation"), ("iec-ca", "1"), ("iec-qoi", "20"),
                     ("iec-timeout", min(60, max(10, int(scaled(10)))))):
            self.fill(k, v)
        self.run_test("iec")
        self.assertFalse(self.el("iec-error").is_displayed(), self.el("iec-error").text)
        rows = sorted(self.rows("iec-result"), key=lambda r: int(r[2]))
        # Single points 100-102 alternate from off; floats 1300-1302 step by 1.5.
        expected = [["M_SP_NA_1 (1)", "1", "100", "false", "GOOD"], ["M_SP_NA_1 (1)", "1", "101", "true", "GOOD"],
                    ["M_SP_NA_1 (1)", "1", "102", "false", "GOOD"], ["M_ME_NC_1 (13)", "1", "1300", "0", "GOOD"],
                    ["M_ME_NC_1 (13)", "1", "1301", "1.5", "GOOD"], ["M_ME_NC_1 (13)", "1", "1302", "3", "GOOD"]]
        self.assertEqual([r[:5] for r in rows], expected)
        for r in rows:
            self.assertEqual(r[6], "INTERROGATED_BY_STATION")
        self.shot("iec")

    def test_4_errors_show_their_text(self):
        self.login()
        self.el("tab-iec").click()
        self.fill("iec-port", free_port())
        self.run_test("iec")
        self.until(lambda: self.el("iec-error").is_displayed(), "the IEC error")
        self.assertEqual(self.el("iec-error").text, "Failed to connect IEC client")
        self.assertFalse(self.el("iec-result").is_displayed())
        self.shot("iec-error")

        # A station that never answers: busy while the call runs, then its time-out.
        self.fill("iec-port", self.dev.silent_port)
        # stays below the 15 s t1 after which the client closes an unconfirmed STARTDT
        self.fill("iec-timeout", min(12, int(scaled(5))))
        self.el("iec-test").click()
        self.until(lambda: self.el("iec-busy").is_displayed() and not self.el("iec-test").is_enabled(),
                   "the busy mark")
        self.until(lambda: self.el("iec-error").is_displayed(), "the time-out", timeout=120)
        self.assertEqual(self.el("iec-error").text, "Timeout")
        self.assertFalse(self.el("iec-busy").is_displayed())

    def test_5_tags_list_and_read(self):
        self.login()
        self.el("tab-tags").click()
        self.fill("tags-object", "dnp3_client.rpc")
        self.el("tags-list").click()
        self.until(lambda: self.el("tags-result").is_displayed() or self.el("tags-error").is_displayed(),
                   "the tag list")
        rows = self.rows("tags-result")
        self.assertEqual([r[0] for r in rows], ["1.counters"], self.el("tags-error").text)
        from selenium.webdriver.common.by import By
        self.el("tags-result").find_element(By.CSS_SELECTOR, "button.tag-read").click()
        value = lambda: self.el("tags-result").find_element(By.CSS_SELECTOR, "tbody td:last-child span")
        self.until(lambda: value().get_attribute("class") in ("tag-value", "error"), "the tag value")
        self.assertEqual(value().text, "100, 101, 102, 103, 104")
        self.shot("tags")

    def test_6_logout_returns_to_the_login_form(self):
        self.login()
        self.el("logout").click()
        self.until(lambda: self.el("login-view").is_displayed(), "the login form")
        self.assertFalse(self.el("app-view").is_displayed())

    def test_7_a_held_off_login_says_why(self):
        # Last: it leaves the user and the address held off for a while.
        self.driver.get(self.dev.url)
        self.driver.execute_script("sessionStorage.clear()")
        self.driver.refresh()
        self.until(lambda: self.el("username").is_displayed(), "the login form")
        self.fill("username", USER)
        for attempt in range(10):
            self.driver.execute_script("document.getElementById('login-error').textContent = ''")
            self.fill("password", "wrong %d" % attempt)
            self.el("login-button").click()
            self.until(lambda: self.el("login-error").text, "the login error")
            if self.el("login-error").text != "Wrong user name or password":
                break
        self.assertRegex(self.el("login-error").text, r"^Too many failed logins; try again in \d+ s$")
        self.assertFalse(self.el("app-view").is_displayed())
        self.shot("login-held-off")


    # History and Live

    def chart_state(self):
        return self.driver.execute_script(
            "const b = document.getElementById('history-chart'), c = HistoryTab.chart();"
            "return c && b.dataset.points !== undefined ? {since: +b.dataset.since, until: +b.dataset.until,"
            " points: +b.dataset.points, count: +b.dataset.count, aggregate: b.dataset.aggregate,"
            " drawn: c.data[1].filter((v) => v !== null).length, marks: c.data[4].filter((v) => v !== null).length}"
            " : null")

    def show_history(self, point, rng):
        self.el("tab-history").click()
        key = "%d/1/%d/13" % (self.HISTORY_CLIENT, point)
        options = "return Array.from(document.querySelectorAll('#history-point option')).map((o) => o.value)"
        self.until(lambda: key in self.driver.execute_script(options), "point %s in the list" % key)
        self.fill("history-point", key)
        self.fill("history-range", rng)
        before = self.chart_state()
        self.el("history-show").click()
        return self.until(lambda: (lambda s: s if s and s != before else None)(self.chart_state()),
                          "the chart of point %d" % point)

    def in_range(self, point, state):
        return [t for t in self.dev.rows[point] if state["since"] <= t <= state["until"]]

    def test_7_history_draws_the_points_of_the_range(self):
        self.login()
        state = self.show_history(500, "3600")
        rows = self.in_range(500, state)
        self.assertGreater(len(rows), 550)
        self.assertEqual(state["until"] - state["since"], 3600)
        self.assertEqual((state["count"], state["points"], state["drawn"], state["aggregate"]),
                         (len(rows), len(rows), len(rows), ""))
        # every 50th row from the 8th on was stored INVALID: each gets a mark
        self.assertEqual(state["marks"], sum(1 for i, t in enumerate(sorted(self.dev.rows[500]))
                                             if i % 50 == 7 and state["since"] <= t <= state["until"]))
        self.assertRegex(self.el("history-summary").text, r"^%d stored value\(s\) from " % len(rows))
        self.shot("history")

        # a day of point 501 holds more rows than the chart has room for: buckets
        state = self.show_history(501, "86400")
        self.assertEqual(state["count"], len(self.in_range(501, state)))
        self.assertEqual(state["aggregate"], "min/max/last")
        self.assertLess(state["points"], state["count"])
        self.assertEqual(state["drawn"], state["points"])
        self.assertIn("each the last value of", self.el("history-summary").text)

    def test_8_zoom_by_drag_asks_for_the_narrower_range(self):
        from selenium.webdriver.common.action_chains import ActionChains
        self.login()
        before = self.show_history(500, "3600")
        over = self.driver.find_element("css selector", "#history-chart .u-over")
        w = over.size["width"]
        ActionChains(self.driver).move_to_element_with_offset(over, -w // 2 + int(w * 0.3), 0).click_and_hold() \
            .move_by_offset(int(w * 0.3), 0).release().perform()
        after = self.until(lambda: (lambda s: s if s and s["since"] != before["since"] else None)(self.chart_state()),
                           "the zoomed chart")
        self.assertGreater(after["since"], before["since"])
        self.assertLess(after["until"], before["until"])
        self.assertLess(after["until"] - after["since"], 0.5 * 3600)
        rows = self.in_range(500, after)
        self.assertEqual((after["count"], after["drawn"]), (len(rows), len(rows)))
        self.assertEqual(self.el("history-range").get_attribute("value"), "custom")
        self.shot("history-zoom")

    def live_values(self):
        return self.driver.execute_script(
            "const o = {}; for (const tr of document.querySelectorAll('#live-result tbody tr'))"
            " o[tr.dataset.point] = tr.querySelector('.live-value').textContent; return o;")

    def test_9a_live_table_follows_the_simulator(self):
        self.login()
        self.el("tab-live").click()
        self.until(lambda: "3/1/1300/13" in self.live_values() and "3/1/1301/13" in self.live_values(),
                   "the application's points in the live table")
        self.assertIn("%d/1/500/13" % self.HISTORY_CLIENT, self.live_values(), "stored rows are listed too")
        self.assertEqual(self.el("live-status").text, "Live: values update as the application stores them.")
        first = self.live_values()
        start = time.monotonic()
        # the simulator changes one of its two objects every second
        self.until(lambda: any(self.live_values()[k] != first[k] for k in ("3/1/1300/13", "3/1/1301/13")),
                   "a changed value", timeout=10)
        print("live value changed after %.2f s" % (time.monotonic() - start), file=sys.stderr)
        self.shot("live")
        self.el("tab-tags").click()

    def test_9b_methods_off_the_access_list_are_refused_clearly(self):
        package = os.path.join(self.dev.uci, "busweb")
        with open(package) as f:
            saved = f.read()
        try:
            write(package, saved + "\nconfig access\n\toption object 'iec60870_client.app'\n\tlist method 'status'\n"
                  "\nconfig access\n\toption object 'iec60870_client.rpc'\n\tlist method 'test'\n")
            self.login()
            self.el("tab-history").click()
            self.until(lambda: self.el("history-error").is_displayed(), "the History refusal")
            self.assertEqual(self.el("history-error").text, "Not allowed: the access list of this console does not "
                             "grant iec60870_client.app history, latest.")
            self.assertFalse(self.el("history-form").is_displayed())
            self.el("tab-live").click()
            self.until(lambda: self.el("live-error").is_displayed(), "the Live refusal")
            self.assertEqual(self.el("live-error").text, "Not allowed: the access list of this console does not "
                             "grant iec60870_client.app latest.")
            self.assertFalse(self.el("live-result").is_displayed())
            self.assertTrue(self.el("app-view").is_displayed(), "a refusal is not a logout")
            self.shot("refused")
        finally:
            write(package, saved)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--screenshots", required=True)
    args, rest = ap.parse_known_args()
    if not BIN:
        sys.exit("FB_BIN_DIR is not set")
    Page.shots = args.screenshots
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
