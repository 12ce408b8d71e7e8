#!/usr/bin/python3
"""Runs each seeded Python tool once, as the tool runtime does: the script staged
from a fresh database beside the substitute requests and bs4 modules, one input
argument, output read as JSON. Web tools talk to fixture servers on 127.0.0.1;
desktop tools work on a private Xvfb display with a GTK fixture window, on a
private session bus that carries the accessibility registry. Each tool is also
run once without its back-end, which must give a clear error object.

Usage: python_tools_test.py PATH_TO_catalogue_stage
"""
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

STAGE = sys.argv.pop(1) if len(sys.argv) > 1 else ""
PYTHON = "/usr/bin/python3"
DISPLAY_TOOLS = ("xvfb", "xdotool", "import", "tesseract")
S = {}  # shared fixtures: folders, servers, display, window


class FixtureSite(http.server.BaseHTTPRequestHandler):
    """Pages for the web tools: a results page in the search engine's layout, a page with a form,
    a JSON API, and the two DevTools endpoints of a browser."""

    def reply(self, body, kind="text/html; charset=utf-8", code=200):
        data = body.encode("utf-8")
        self.send_response(code)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        if url.path == "/html/":
            q = query.get("q", [""])[0]
            hit = ('<div class="result results_links"><div class="links_main result__body"><h2 class="result__title">'
                   '<a rel="nofollow" class="result__a" href="{href}">{title}</a></h2>'
                   '<a class="result__snippet" href="{href}">{snippet}</a></div></div>')
            target = urllib.parse.quote("https://www.python.org/about/", safe="")
            self.reply("<html><body>" + hit.format(href="//duckduckgo.com/l/?uddg=%s&amp;rut=x" % target,
                                                   title="About <b>%s</b>" % q, snippet="All about %s &amp; more." % q)
                       + hit.format(href="https://docs.python.org/3/", title="Docs", snippet="") + "</body></html>")
        elif url.path == "/page.html":
            self.reply('<html><head><title>Fixture &amp; Page</title><script>var x = "<b>hidden</b>";</script></head>'
                       '<body><h1>Hello reader</h1><p>Read <a href="/docs/intro.html">the intro</a>.</p>'
                       '<form action="/submit" method="post"><input name="user"><input type="hidden" name="token" '
                       'value="t1"><select name="color"><option value="red">Red</option><option value="blue" '
                       'selected>Blue</option></select><input type="submit" value="Go"></form></body></html>')
        elif url.path == "/api":
            self.reply(json.dumps({"ok": True, "agent": self.headers.get("User-Agent", "")}), "application/json")
        elif url.path == "/json/version":
            self.reply(json.dumps({"Browser": "Chromium/120.0", "Protocol-Version": "1.3",
                                   "webSocketDebuggerUrl": "ws://127.0.0.1/devtools/browser/x"}), "application/json")
        else:
            self.reply("<html><head><title>Missing</title></head><body>not here</body></html>", code=404)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        form = urllib.parse.parse_qs(self.rfile.read(length).decode("utf-8"))
        fields = ", ".join("%s=%s" % (k, v[0]) for k, v in sorted(form.items()))
        self.reply("<html><head><title>Received</title></head><body><p>Received %s</p></body></html>" % fields)

    def log_message(self, *args):
        pass


def start_xvfb():
    """A private X server; -displayfd reports the display number it took."""
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                              pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as pipe:
        number = pipe.readline().strip()
    if not number:
        server.kill()
        raise RuntimeError("Xvfb did not report a display")
    return server, ":" + number


def start_session_bus(env):
    done = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1", "--nopidfile"],
                          capture_output=True, text=True, env=env, timeout=20)
    address, pid = done.stdout.split()[:2]
    return address, int(pid)


def setUpModule():
    S["dir"] = tempfile.mkdtemp(prefix="kestrune-tools-test-")
    S["tmp"] = os.path.join(S["dir"], "tmp")
    os.makedirs(S["tmp"])
    staged = subprocess.run([STAGE, S["dir"]], capture_output=True, text=True, timeout=120)
    if staged.returncode != 0:
        raise RuntimeError("staging failed: " + staged.stderr)
    S["runtime"] = staged.stdout.strip().splitlines()[-1]
    S["site"] = http.server.ThreadingHTTPServer(("127.0.0.1", 0), FixtureSite)
    threading.Thread(target=S["site"].serve_forever, daemon=True).start()
    S["base"] = "http://127.0.0.1:%d" % S["site"].server_address[1]
    S["env"] = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
    S["env"].update(TMPDIR=S["tmp"], HOME=S["dir"], XDG_CONFIG_HOME=os.path.join(S["dir"], "config"),
                    KESTRUNE_SEARCH_URL=S["base"] + "/html/", GSETTINGS_BACKEND="keyfile", NO_AT_BRIDGE="0")
    if all(shutil.which(p) for p in ("Xvfb", "xdotool", "import", "tesseract", "dbus-daemon")):
        S["xvfb"], display = start_xvfb()
        S["env"]["DISPLAY"] = display
        S["bus"], S["bus_pid"] = start_session_bus(S["env"])
        S["desktop_env"] = dict(S["env"], DBUS_SESSION_BUS_ADDRESS=S["bus"])
        S["window_log"] = open(os.path.join(S["dir"], "window.log"), "w+")
        S["window"] = subprocess.Popen([PYTHON, os.path.join(os.path.dirname(__file__), "fixture_window.py")],
                                       stdout=S["window_log"], stderr=subprocess.DEVNULL, env=S["desktop_env"])
        deadline = time.time() + 30
        while "ready" not in window_lines() and time.time() < deadline:
            time.sleep(0.2)
        time.sleep(1)  # let the accessibility registry see the window


def tearDownModule():
    for key in ("window", "xvfb"):
        if key in S:
            S[key].terminate()
            S[key].wait(timeout=10)
    if "bus_pid" in S:
        os.kill(S["bus_pid"], 15)
    if "site" in S:
        S["site"].shutdown()
    shutil.rmtree(S["dir"], ignore_errors=True)


def window_lines():
    S["window_log"].seek(0)
    return S["window_log"].read().splitlines()


def run_tool(name, argument, env=None, folder=None, path=None):
    """One run as the runtime starts it; the result must be one JSON object with a status."""
    script = os.path.join(folder or S["runtime"], name + ".py")
    environment = dict(env if env is not None else S["env"])
    if path is not None:
        environment["PATH"] = path
    done = subprocess.run([PYTHON, script, argument], capture_output=True, text=True, timeout=120, env=environment,
                          cwd=S["dir"])
    assert done.returncode == 0, (name, done.returncode, done.stderr)
    result = json.loads(done.stdout)
    assert isinstance(result, dict) and isinstance(result.get("status"), str), (name, done.stdout)
    return result


def bin_without(*missing):
    """A PATH of symbolic links to the desktop programs, less the ones named."""
    folder = tempfile.mkdtemp(dir=S["dir"])
    for program in ("xdotool", "import", "identify", "convert", "tesseract", "gsettings"):
        if program not in missing and shutil.which(program):
            os.symlink(shutil.which(program), os.path.join(folder, program))
    return folder


def has_display():
    return "DISPLAY" in S["env"]


class StagedRuntime(unittest.TestCase):
    def test_every_python_tool_is_staged_beside_the_substitute_modules(self):
        names = sorted(f[:-3] for f in os.listdir(S["runtime"]) if f.endswith(".py") and f != "requests.py")
        self.assertEqual(names, sorted(["browser_automation", "browser_server", "calibrate", "configure_app",
                                        "diagnose_ui", "find_search_field", "get_mouse_position", "http_request",
                                        "ocr_coordinates", "ocr_dump", "paddle_ui_automation", "stealth_browse",
                                        "stealth_search", "ui_automation", "verify_layout", "verify_window_capture",
                                        "vision_debug", "web_search"]))
        self.assertTrue(os.path.isfile(os.path.join(S["runtime"], "bs4", "__init__.py")))


class WebTools(unittest.TestCase):
    def test_search_reads_the_results_page_and_unwraps_redirect_links(self):
        for name in ("stealth_search", "web_search"):
            for argument in ("python language", '{"query": "python language", "max_results": 5}'):
                with self.subTest(name=name, argument=argument):
                    result = run_tool(name, argument)
                    self.assertEqual(result["status"], "success")
                    self.assertEqual(result["results"][0], {"title": "About python language",
                                                            "url": "https://www.python.org/about/",
                                                            "snippet": "All about python language & more."})
                    self.assertEqual(result["results"][1]["url"], "https://docs.python.org/3/")

    def test_search_failures_are_reported_not_raised(self):
        cases = [("", {}, "needs a search query"),
                 ("x", {"KESTRUNE_SEARCH_URL": S["base"] + "/missing"}, "HTTP 404"),
                 ("x", {"KESTRUNE_SEARCH_URL": "http://127.0.0.1:9/"}, "unreachable")]
        for argument, extra, expected in cases:
            with self.subTest(expected=expected):
                result = run_tool("stealth_search", argument, env=dict(S["env"], **extra))
                self.assertEqual(result["status"], "error")
                self.assertIn(expected, result["error"])

    def test_browse_returns_readable_text_title_and_absolute_links(self):
        result = run_tool("stealth_browse", '{"url": "%s/page.html"}' % S["base"])
        self.assertEqual((result["status"], result["status_code"], result["title"]), ("success", 200, "Fixture & Page"))
        self.assertIn("Hello reader", result["text"])
        self.assertNotIn("hidden", result["text"])
        self.assertEqual(result["links"], [{"label": "the intro", "url": S["base"] + "/docs/intro.html"}])
        self.assertEqual(run_tool("stealth_browse", S["base"] + "/nothing")["status"], "http_error")
        self.assertIn("http:// or https://", run_tool("stealth_browse", "file:///etc/passwd")["error"])

    def test_browser_automation_lists_forms_and_submits_one(self):
        page = run_tool("browser_automation", S["base"] + "/page.html")
        self.assertEqual(page["forms"], [{"action": S["base"] + "/submit", "method": "post",
                                          "fields": {"user": "", "token": "t1", "color": "blue"}}])
        sent = run_tool("browser_automation", json.dumps({"url": S["base"] + "/page.html", "action": "submit",
                                                          "fields": {"user": "ada"}}))
        self.assertEqual((sent["status"], sent["title"]), ("success", "Received"))
        self.assertIn("color=blue, token=t1, user=ada", sent["text"])

    def test_http_request_reports_status_type_and_body(self):
        result = run_tool("http_request", json.dumps({"url": S["base"] + "/api", "headers": {"User-Agent": "probe"}}))
        self.assertEqual((result["status"], result["status_code"], result["ok"]), ("success", 200, True))
        self.assertEqual(json.loads(result["body"]), {"ok": True, "agent": "probe"})
        self.assertFalse(run_tool("http_request", S["base"] + "/gone")["ok"])
        for argument, expected in (('{"url": "http://127.0.0.1:9/"}', "request failed"),
                                   ("ftp://example.org/", "http:// or https://"),
                                   ('{"url": "http://127.0.0.1/", "method": "GET X"}', "unsupported HTTP method")):
            with self.subTest(expected=expected):
                self.assertIn(expected, run_tool("http_request", argument)["error"])

    def test_browser_server_sees_a_devtools_endpoint_on_loopback(self):
        port = S["site"].server_address[1]
        running = run_tool("browser_server", '{"port": %d}' % port)
        self.assertEqual((running["status"], running["browser"]), ("running", "Chromium/120.0"))
        self.assertEqual(run_tool("browser_server", '{"port": 9}')["status"], "stopped")

    def test_real_requests_and_beautifulsoup_work_too(self):
        probe = subprocess.run([PYTHON, "-c", "import requests, bs4"], capture_output=True)
        if probe.returncode != 0:
            self.skipTest("python3-requests or python3-bs4 is not installed")
        plain = tempfile.mkdtemp(dir=S["dir"])
        for name in ("stealth_search", "stealth_browse", "browser_automation"):
            shutil.copy(os.path.join(S["runtime"], name + ".py"), plain)
        self.assertEqual(run_tool("stealth_search", "real", folder=plain)["results"][0]["title"], "About real")
        self.assertEqual(run_tool("stealth_browse", S["base"] + "/page.html", folder=plain)["title"], "Fixture & Page")
        self.assertEqual(len(run_tool("browser_automation", S["base"] + "/page.html", folder=plain)["forms"]), 1)

    def test_without_requests_and_bs4_the_error_says_what_is_missing(self):
        plain = tempfile.mkdtemp(dir=S["dir"])
        shutil.copy(os.path.join(S["runtime"], "stealth_search.py"), plain)
        script = os.path.join(plain, "stealth_search.py")
        done = subprocess.run([PYTHON, "-S", script, "query"], capture_output=True, text=True, env=S["env"])
        result = json.loads(done.stdout)
        self.assertEqual(result["status"], "error")
        self.assertIn("module requests missing", result["error"])


class ConfigureApp(unittest.TestCase):
    def test_ini_keys_are_read_and_changed_in_place(self):
        folder = os.path.join(S["env"]["XDG_CONFIG_HOME"], "demo")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "demo.conf"), "w") as f:
            f.write("# kept\n[General]\ntheme = light\n\n[View]\nzoom=1\n")
        read = run_tool("configure_app", '{"file": "demo/demo.conf", "key": "theme"}')
        self.assertEqual((read["old"], read["new"]), ("light", "light"))
        run_tool("configure_app", '{"file": "demo/demo.conf", "key": "theme", "value": "dark"}')
        run_tool("configure_app", '{"file": "demo/demo.conf", "section": "View", "key": "font", "value": "Sans"}')
        run_tool("configure_app", '{"file": "demo/demo.conf", "section": "New", "key": "a", "value": "b"}')
        with open(os.path.join(folder, "demo.conf")) as f:
            self.assertEqual(f.read(), "# kept\n[General]\ntheme = dark\n\n[View]\nfont=Sans\nzoom=1\n[New]\na=b\n")
        outside = run_tool("configure_app", '{"file": "../../etc/passwd", "key": "x", "value": "y"}')
        self.assertIn("must lie inside", outside["error"])

    def test_gsettings_keys_are_set_and_read_back(self):
        if subprocess.run(["gsettings", "list-keys", "org.gnome.desktop.interface"], capture_output=True).returncode:
            self.skipTest("gsettings or its desktop schemas are not installed")
        changed = run_tool("configure_app", json.dumps({"schema": "org.gnome.desktop.interface",
                                                        "key": "color-scheme", "value": "prefer-dark"}))
        self.assertEqual((changed["status"], changed["new"]), ("success", "'prefer-dark'"))
        self.assertIn("gsettings is not installed", run_tool("configure_app", json.dumps(
            {"schema": "org.gnome.desktop.interface", "key": "color-scheme"}), path=bin_without("gsettings"))["error"])


@unittest.skipUnless(all(shutil.which(p) for p in ("Xvfb", "xdotool", "import", "tesseract", "dbus-daemon")),
                     "desktop back-ends (xvfb, xdotool, imagemagick, tesseract, dbus) are not installed")
class DesktopTools(unittest.TestCase):
    def test_pointer_moves_and_reads_back(self):
        moved = run_tool("ui_automation", '{"action": "move", "x": 150, "y": 120}')
        self.assertEqual((moved["status"], moved["pointer"]), ("success", [150, 120]))
        where = run_tool("get_mouse_position", "{}")
        self.assertEqual((where["x"], where["y"], where["backend"]), (150, 120, "xdotool"))
        fallback = run_tool("get_mouse_position", "{}", path=bin_without("xdotool"))
        self.assertEqual((fallback["x"], fallback["y"], fallback["backend"]), (150, 120, "python-xlib"))

    def test_calibration_finds_no_offset_on_a_plain_server(self):
        result = run_tool("calibrate", "{}")
        self.assertEqual((result["status"], result["calibrated"], len(result["points"])), ("success", True, 5))
        self.assertEqual(result["screen"], {"width": 1280, "height": 800})

    def test_layout_and_capture_of_the_fixture_window(self):
        layout = run_tool("verify_layout", json.dumps({"expected": [{"name": "Kestrune Fixture", "x": 80, "y": 60}],
                                                       "tolerance": 40}))
        self.assertEqual(layout["status"], "success", layout)
        self.assertIn("Kestrune Fixture", [w["name"] for w in layout["windows"]])
        self.assertEqual(run_tool("verify_layout", '{"expected": [{"name": "No Such Window"}]}')["status"], "mismatch")
        capture = run_tool("verify_window_capture", "Kestrune Fixture")
        self.assertEqual(capture["status"], "success")
        self.assertGreater(capture["colors"], 1)
        self.assertTrue(os.path.isfile(capture["path"]) and capture["path"].startswith(S["tmp"]))

    def test_ocr_reads_the_window_text_and_locates_it(self):
        dump = run_tool("ocr_dump", "")
        self.assertIn("archive", dump["text"].lower())
        located = run_tool("ocr_coordinates", '{"text": "the archive"}')
        self.assertEqual(located["status"], "success", located)
        hit = located["matches"][0]
        self.assertTrue(80 <= hit["x"] <= 720 and 60 <= hit["y"] <= 420, hit)
        self.assertEqual(run_tool("ocr_coordinates", "zebra crossing")["status"], "not_found")
        debug = run_tool("vision_debug", "{}")
        self.assertGreater(debug["words"], 0)
        self.assertTrue(os.path.isfile(debug["annotated"]))

    def test_a_control_is_clicked_by_its_visible_text(self):
        result = run_tool("paddle_ui_automation", '{"target": "Save", "action": "click"}')
        self.assertEqual(result["status"], "success", result)
        deadline = time.time() + 5
        while "clicked Save" not in window_lines() and time.time() < deadline:
            time.sleep(0.1)
        self.assertIn("clicked Save", window_lines())

    def test_search_field_is_found_through_accessibility_then_typed_into(self):
        found = run_tool("find_search_field", "{}", env=S["desktop_env"])
        self.assertEqual((found["status"], found["method"], found["label"]), ("success", "atspi", "Search books"))
        run_tool("ui_automation", json.dumps({"action": "click", "x": found["x"], "y": found["y"]}))
        run_tool("ui_automation", "type kestrune")
        deadline = time.time() + 5
        while "entry: kestrune" not in window_lines() and time.time() < deadline:
            time.sleep(0.1)
        self.assertIn("entry: kestrune", window_lines())
        by_ocr = run_tool("find_search_field", "{}")  # no session bus: the screen is read instead
        self.assertEqual((by_ocr["status"], by_ocr["method"]), ("success", "ocr"))

    def test_keys_scroll_and_focus(self):
        for argument in ('{"action": "key", "keys": "ctrl+a BackSpace"}', "scroll down 2",
                         '{"action": "focus", "window": "Kestrune Fixture"}'):
            with self.subTest(argument=argument):
                self.assertEqual(run_tool("ui_automation", argument)["status"], "success")
        self.assertIn("No such key", run_tool("ui_automation", "key nosuchkey")["error"])
        self.assertIn("nothing matched", run_tool("ui_automation", '{"action": "focus", "window": "Nope"}')["error"])

    def test_diagnosis_reports_every_desktop_tool_ready(self):
        result = run_tool("diagnose_ui", "check", env=S["desktop_env"])
        self.assertEqual(result["status"], "ok", result["advice"])
        self.assertTrue(all(result["tools"].values()))
        self.assertEqual(result["screen"], "1280x800")


class MissingBackends(unittest.TestCase):
    """Without its back-end every desktop tool answers with a clear error object, never a traceback."""

    def test_each_desktop_tool_names_what_is_missing(self):
        no_display = {k: v for k, v in S["env"].items() if k != "DISPLAY"}
        cases = [
            ("calibrate", "{}", no_display, None, "no X display"),
            ("get_mouse_position", "{}", no_display, None, "no X display"),
            ("ui_automation", "click 1 1", no_display, None, "no X display"),
            ("ocr_coordinates", "Save", no_display, None, "no X display"),
            ("paddle_ui_automation", "Save", no_display, None, "no X display"),
            ("verify_layout", "{}", no_display, None, "no X display"),
            ("verify_window_capture", "{}", no_display, None, "no X display"),
            ("find_search_field", "{}", no_display, None, "no X display"),
            ("ocr_dump", "{}", no_display, None, "no X display"),
            ("vision_debug", "{}", no_display, None, "no X display"),
            ("ocr_dump", '{"image": "/nonexistent.png"}', None, None, "image not found"),
            ("vision_debug", '{"image": "/nonexistent.png"}', None, None, "image not found"),
        ]
        if has_display():
            cases += [
                ("ui_automation", "click 1 1", None, bin_without("xdotool"), "xdotool is not installed"),
                ("calibrate", "{}", None, bin_without("xdotool"), "xdotool is not installed"),
                ("verify_layout", "{}", None, bin_without("xdotool"), "xdotool is not installed"),
                ("ocr_coordinates", "Save", None, bin_without("tesseract"), "tesseract is not installed"),
                ("ocr_dump", "{}", None, bin_without("tesseract"), "tesseract is not installed"),
                ("paddle_ui_automation", "Save", None, bin_without("import"), "import is not installed"),
                ("find_search_field", "{}", None, bin_without("import"), "import is not installed"),
                ("verify_window_capture", "{}", None, bin_without("import"), "import is not installed"),
                ("vision_debug", "{}", None, bin_without("convert"), "convert is not installed"),
            ]
        for name, argument, env, path, expected in cases:
            with self.subTest(tool=name, expected=expected, path=bool(path)):
                result = run_tool(name, argument, env=env, path=path)
                self.assertEqual(result["status"], "error", result)
                self.assertIn(expected, result["error"])

    def test_screenshots_fall_back_to_python_xlib(self):
        if not has_display():
            self.skipTest("no display")
        result = run_tool("ocr_dump", "{}", path=bin_without("import"))
        self.assertEqual(result["status"], "success", result)
        with open(result["source"], "rb") as image:
            self.assertEqual(image.readline(), b"P6 1280 800 255\n")


if __name__ == "__main__":
    if not STAGE:
        sys.exit(__doc__)
    runner = unittest.main(exit=False, verbosity=2).result
    failed = len(runner.failures) + len(runner.errors)
    print("%d passed, %d failed, %d skipped" % (runner.testsRun - failed - len(runner.skipped), failed,
                                                len(runner.skipped)))
    sys.exit(1 if failed else 0)
