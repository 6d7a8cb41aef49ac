#!/usr/bin/env python3
"""cdl2html's page in a real browser: headless Chromium with its software
renderer, or headless Firefox ESR, opens each page from file:// (without a
network where the system lets a test take it away) and reports, through
the page's test hook, what it decoded and drew. Every vertex is counted;
pixels are read back where this test's own projection of the records puts
them, in each preset view; playback, the Z range and picking give the
records they must. The page asks for nothing: no resource is loaded, and
the browser's own record of its traffic holds no request but the
browser's own. Then keys, touches, the mouse and the wheel are given as
real input (in Firefox as WebDriver actions over its remote protocol, in
Chromium through its DevTools protocol on a pipe) and must turn, pan and
zoom the view, step playback and measure as the page's controls promise.

    page_browser_test.py chromium|firefox CDL2HTML WORKDIR

The checks are written once; each browser is only a way of opening a page
with settings and getting its report, and of giving the open page input.
Headless Firefox has WebGL2 only with an X display: it gets a virtual one
from Xvfb, and without Xvfb the test checks what needs no WebGL2 and says
what it left. Exits 77 (skipped) when the browser is not installed."""
import fcntl, json, math, os, random, select, shutil, socket, struct, subprocess, sys, tempfile, threading, time
import urllib.parse

SKIP = 77
which, cdl2html = sys.argv[1], sys.argv[2]
failures, unchecked = [], []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED: " + what)


def can_unshare():
    return bool(shutil.which("unshare")) and subprocess.run(["unshare", "-n", "true"], capture_output=True).returncode == 0


# ---- Chromium: one browser run per page, its DOM dumped at the end ---------
class Chromium:
    # The browser's own services, asked by the browser whatever the page.
    OWN = ("update.googleapis.com", "clients2.google.com", "clients1.google.com", "redirector.gvt1.com",
           "safebrowsing.googleapis.com", "accounts.google.com", "optimizationguide-pa.googleapis.com")
    webgl = True

    def __init__(self):
        self.program = os.environ.get("CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")
        self.offline = can_unshare()

    def open(self, page, settings, no_webgl=False):
        data = tempfile.mkdtemp(dir=work)
        netlog = os.path.join(data, "net.json")
        command = ([self.program, "--headless", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
                    "--no-first-run", "--disable-background-networking", "--disable-component-update",
                    "--disable-sync", "--disable-features=SpellcheckService,Translate,MediaRouter,OptimizationHints",
                    "--window-size=900,700", "--hide-scrollbars", "--user-data-dir=" + data,
                    "--virtual-time-budget=30000", "--log-net-log=" + netlog] + (["--disable-webgl"] if no_webgl else []) +
                   ["--dump-dom", "file://" + page + "#test=" + urllib.parse.quote(json.dumps(settings))])
        if os.getuid() == 0:
            command.insert(1, "--no-sandbox")
        if self.offline:
            command = ["unshare", "-n"] + command
        dom = subprocess.run(command, capture_output=True, text=True, timeout=300).stdout
        start = dom.find('<pre id="report">')
        if start < 0:
            return None, []
        report = json.loads(dom[start + len('<pre id="report">'):dom.index("</pre>", start)].replace("&amp;", "&"))
        urls = []
        try:
            log = open(netlog).read()
            at = 0
            while True:
                at = log.find('"url":"', at)
                if at < 0:
                    break
                end = log.index('"', at + 7)
                urls.append(log[at + 7:end])
                at = end
        except (OSError, ValueError):
            pass
        return report, [u for u in urls if urllib.parse.urlparse(u).hostname not in self.OWN]

    def close(self):
        pass


# ---- Firefox: one browser for all pages, driven over its remote protocol ---
def loopback_up():
    """Brings up the loopback interface of a fresh network namespace (where
    it starts down), so that the test reaches the browser and its proxy."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sH", b"lo", 0)
        flags = struct.unpack("16sH", fcntl.ioctl(s, 0x8913, request))[1]  # SIOCGIFFLAGS
        fcntl.ioctl(s, 0x8914, struct.pack("16sH", b"lo", flags | 1))  # SIOCSIFFLAGS, IFF_UP


class Proxy:
    """Where Firefox is told to send every HTTP and HTTPS request: it notes
    the first line of each (the URL, or the host of a tunnel) and refuses."""

    def __init__(self):
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(16)
        self.port = self.server.getsockname()[1]
        self.asked = []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                client, _ = self.server.accept()
            except OSError:
                return
            with client:
                client.settimeout(5)
                head = b""
                try:
                    while b"\r\n" not in head and len(head) < 65536:
                        part = client.recv(4096)
                        if not part:
                            break
                        head += part
                    client.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                except OSError:
                    pass
                self.asked.append(head.split(b"\r\n", 1)[0].decode("latin-1"))


class Live:
    """A browser that stays open: a test asks the page for a report, gives
    it input, and asks again."""

    def report(self, before, wait=120):
        """The page's report once it is there (and is not `before`)."""
        deadline = time.time() + wait
        while time.time() < deadline:
            text = self.evaluate("(document.getElementById('report') || {}).textContent || null")
            if text is not None and text != before:
                return json.loads(text)
            time.sleep(0.05)
        return None

    def again(self, settings):
        """The open page's report for new settings, with the view as the
        input given since the last report has left it."""
        before = self.evaluate("document.getElementById('report').textContent")
        self.evaluate("location.hash = %s" % json.dumps("#test=" + urllib.parse.quote(json.dumps(settings))))
        return self.report(before)


class DevTools(Live):
    """Chromium driven through its DevTools protocol on a pipe: the browser
    reads commands on its descriptor 3 and writes answers and events on 4,
    each message JSON ended by a NUL byte. Keys, touches and the mouse go
    in through the protocol's Input domain, as the browser's own input."""

    def __init__(self, program, offline):
        to_r, self.to_w = os.pipe()
        self.from_r, from_w = os.pipe()
        command = [program, "--headless", "--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   "--window-size=900,700", "--hide-scrollbars", "--user-data-dir=" + tempfile.mkdtemp(dir=work),
                   "--remote-debugging-pipe", "about:blank"]
        if os.getuid() == 0:
            command.insert(1, "--no-sandbox")
        if offline:
            command = ["unshare", "-n"] + command

        def descriptors():
            os.dup2(to_r, 3)
            os.dup2(from_w, 4)
        self.process = subprocess.Popen(command, preexec_fn=descriptors, pass_fds=(3, 4),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_r)
        os.close(from_w)
        self.buffer, self.next, self.session = b"", 0, None
        target = self.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        self.send("Emulation.setFocusEmulationEnabled", {"enabled": True})

    def send(self, method, params=None):
        self.next += 1
        message = {"id": self.next, "method": method, "params": params or {}}
        if self.session:
            message["sessionId"] = self.session
        os.write(self.to_w, json.dumps(message).encode() + b"\0")
        while True:
            while b"\0" in self.buffer:
                raw, self.buffer = self.buffer.split(b"\0", 1)
                answer = json.loads(raw)
                if answer.get("id") == self.next:
                    if "error" in answer:
                        raise RuntimeError("%s: %s" % (method, answer["error"]))
                    return answer.get("result", {})
            if not select.select([self.from_r], [], [], 300)[0]:
                raise TimeoutError("Chromium did not answer %s" % method)
            chunk = os.read(self.from_r, 1 << 20)
            if not chunk:
                raise ConnectionError("Chromium ended")
            self.buffer += chunk

    def evaluate(self, expression):
        return self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True})["result"].get("value")

    def open(self, page, settings):
        self.send("Page.navigate", {"url": "about:blank"})
        self.send("Page.navigate", {"url": "file://" + page + "#test=" + urllib.parse.quote(json.dumps(settings))})
        return self.report(None), []

    # Keys by name: the code and the Windows key code the protocol wants.
    CODE = {"ArrowLeft": 37, "ArrowUp": 38, "ArrowRight": 39, "ArrowDown": 40, "PageUp": 33, "PageDown": 34,
            "Home": 36, "Shift": 16, "+": 187, "=": 187, "-": 189, ",": 188, ".": 190}

    def keys(self, presses):
        for names in presses:
            shift = 8 if "Shift" in names else 0
            for n in names:
                code = self.CODE.get(n, ord(n) if len(n) == 1 else 0)
                event = {"key": n, "windowsVirtualKeyCode": code, "modifiers": shift}
                if len(n) == 1:
                    self.send("Input.dispatchKeyEvent", dict(event, type="keyDown", text=n))
                else:
                    self.send("Input.dispatchKeyEvent", dict(event, type="rawKeyDown"))
            for n in reversed(names):
                code = self.CODE.get(n, ord(n) if len(n) == 1 else 0)
                self.send("Input.dispatchKeyEvent", {"type": "keyUp", "key": n, "windowsVirtualKeyCode": code,
                                                     "modifiers": shift if n != "Shift" else 0})

    def touch(self, moves):
        points = lambda m: [{"x": x, "y": y, "id": n} for n, (x, y) in enumerate(m)]
        self.send("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": points(moves[0])})
        for m in moves[1:]:
            self.send("Input.dispatchTouchEvent", {"type": "touchMove", "touchPoints": points(m)})
        self.send("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

    def mouse(self, button, path, shift):
        name, held = ("left", 1) if button == 0 else ("middle", 4) if button == 1 else ("right", 2)
        event = {"button": name, "modifiers": 8 if shift else 0}
        self.send("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": path[0][0], "y": path[0][1]})
        self.send("Input.dispatchMouseEvent", dict(event, type="mousePressed", x=path[0][0], y=path[0][1], buttons=held,
                                                   clickCount=1))
        for x, y in path[1:]:
            self.send("Input.dispatchMouseEvent", dict(event, type="mouseMoved", x=x, y=y, buttons=held))
        self.send("Input.dispatchMouseEvent", dict(event, type="mouseReleased", x=path[-1][0], y=path[-1][1], buttons=0,
                                                   clickCount=1))

    def hover(self, x, y):
        self.send("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x, "y": y})

    def wheel(self, x, y, dy):
        self.send("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x, "y": y})
        self.send("Input.dispatchMouseEvent", {"type": "mouseWheel", "x": x, "y": y, "deltaX": 0, "deltaY": dy})

    def close(self):
        self.process.kill()
        self.process.wait()
        os.close(self.to_w)
        os.close(self.from_r)


class Marionette:
    """Firefox's remote protocol: each message is its length in decimal, a
    colon and a JSON array; a command [0, id, name, parameters] is answered
    by [1, id, error, result]."""

    def __init__(self, port):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=300)
        self.stream = self.socket.makefile("rb")
        self.next = 0
        self.receive()  # the greeting: the application and protocol level

    def receive(self):
        length = b""
        while not length.endswith(b":"):
            c = self.stream.read(1)
            if not c:
                raise ConnectionError("Firefox closed its remote protocol")
            length += c
        return json.loads(self.stream.read(int(length[:-1])))

    def __call__(self, name, parameters=None):
        self.next += 1
        body = json.dumps([0, self.next, name, parameters or {}]).encode()
        self.socket.sendall(b"%d:%s" % (len(body), body))
        while True:
            answer = self.receive()
            if answer[0] == 1 and answer[1] == self.next:
                break
        if answer[2]:
            raise RuntimeError("%s: %s" % (name, answer[2].get("message", answer[2])))
        result = answer[3]
        return result.get("value") if isinstance(result, dict) and set(result) == {"value"} else result


class Firefox(Live):
    # The hosts of Firefox's own services (settings, updates, telemetry,
    # add-ons, captive portal detection), asked whatever the page.
    OWN = (".mozilla.com", ".mozilla.org", ".mozilla.net", ".firefox.com", ".mozaws.net")

    def __init__(self):
        self.program = os.environ.get("FIREFOX") or shutil.which("firefox-esr") or shutil.which("firefox")
        self.processes, self.call = [], None

    def start(self):
        # Headless Firefox has a WebGL2 context (software, llvmpipe) only
        # where it can reach an X display: a virtual one, if there is Xvfb.
        env = dict(os.environ)
        xvfb = shutil.which("Xvfb")
        if xvfb:
            read, write = os.pipe()
            self.processes.append(subprocess.Popen(
                [xvfb, "-displayfd", str(write), "-nolisten", "tcp", "-screen", "0", "1280x1024x24"],
                pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            os.close(write)
            with os.fdopen(read) as f:
                env["DISPLAY"] = ":" + f.readline().strip()
        else:
            env.pop("DISPLAY", None)
            env.pop("WAYLAND_DISPLAY", None)
        self.proxy = Proxy()
        self.profile = tempfile.mkdtemp(dir=work)
        prefs = {
            "marionette.port": 0,  # any free port, written to the profile's MarionetteActivePort
            "webgl.force-enabled": True,
            "network.proxy.type": 1, "network.proxy.http": "127.0.0.1", "network.proxy.http_port": self.proxy.port,
            "network.proxy.ssl": "127.0.0.1", "network.proxy.ssl_port": self.proxy.port,
            "network.proxy.no_proxies_on": "", "network.proxy.allow_hijacking_localhost": True,
            "network.dns.disablePrefetch": True, "network.prefetch-next": False, "network.trr.mode": 5,
            "network.captive-portal-service.enabled": False, "network.connectivity-service.enabled": False,
            "browser.shell.checkDefaultBrowser": False, "browser.startup.homepage_override.mstone": "ignore",
            "datareporting.policy.dataSubmissionEnabled": False, "toolkit.telemetry.enabled": False,
            "app.update.enabled": False, "app.normandy.enabled": False, "extensions.update.enabled": False,
            "browser.safebrowsing.update.enabled": False, "browser.region.update.enabled": False,
        }
        with open(os.path.join(self.profile, "user.js"), "w") as f:
            for key, value in prefs.items():
                f.write("user_pref(%s, %s);\n" % (json.dumps(key), json.dumps(value)))
        self.log = open(os.path.join(self.profile, "firefox.log"), "w")
        self.processes.append(subprocess.Popen(
            [self.program, "--marionette", "--remote-allow-system-access", "--headless", "--no-remote",
             "--profile", self.profile, "--width", "900", "--height", "700", "about:blank"],
            env=env, stdout=self.log, stderr=subprocess.STDOUT))
        portfile = os.path.join(self.profile, "MarionetteActivePort")
        deadline = time.time() + 120
        while not os.path.exists(portfile) or not open(portfile).read().strip():
            if time.time() > deadline or self.processes[-1].poll() is not None:
                raise RuntimeError("Firefox did not open its remote protocol")
            time.sleep(0.1)
        self.call = Marionette(int(open(portfile).read()))
        self.call("WebDriver:NewSession", {"capabilities": {"alwaysMatch": {"pageLoadStrategy": "normal"}}})
        self.webgl = self.call("WebDriver:ExecuteScript", {"script": "return !!document.createElement('canvas')"
                                                           ".getContext('webgl2')", "args": []})
        if not self.webgl:
            unchecked.append("Firefox has no WebGL2 context here (%s): the pixels, playback, Z range, picking, "
                             "the vertex counts and the keyboard and touch input are not checked in it"
                             % ("no X display: no Xvfb" if not xvfb else "even with a virtual X display"))

    def pref(self, name, value):
        self.call("Marionette:SetContext", {"value": "chrome"})
        self.call("WebDriver:ExecuteScript", {"script": "Services.prefs.setBoolPref(arguments[0], arguments[1]);",
                                              "args": [name, value]})
        self.call("Marionette:SetContext", {"value": "content"})

    def open(self, page, settings, no_webgl=False):
        if no_webgl:
            self.pref("webgl.disabled", True)
        asked = len(self.proxy.asked)
        self.call("WebDriver:Navigate", {"url": "about:blank"})
        self.call("WebDriver:Navigate", {"url": "file://" + page + "#test=" + urllib.parse.quote(json.dumps(settings))})
        report = self.report(None)
        if no_webgl:
            self.pref("webgl.disabled", False)
        return report, [a for a in self.proxy.asked[asked:] if not self.own(a)]

    def own(self, line):
        parts = line.split()
        target = parts[1] if len(parts) > 1 else ""
        host = urllib.parse.urlparse(target).hostname if "://" in target else target.rsplit(":", 1)[0]
        return any(("." + (host or "")).endswith(suffix) for suffix in self.OWN)

    def evaluate(self, expression):
        return self.call("WebDriver:ExecuteScript", {"script": "return (%s);" % expression, "args": []})

    KEY = {"ArrowLeft": "\ue012", "ArrowUp": "\ue013", "ArrowRight": "\ue014", "ArrowDown": "\ue015",
           "Shift": "\ue008", "PageUp": "\ue00e", "PageDown": "\ue00f", "Home": "\ue011"}

    def act(self, sources):
        self.call("WebDriver:PerformActions", {"actions": sources})
        self.call("WebDriver:ReleaseActions")

    def keys(self, presses):
        actions = []
        for names in presses:
            names = [self.KEY.get(n, n) for n in names]
            actions += [{"type": "keyDown", "value": n} for n in names]
            actions += [{"type": "keyUp", "value": n} for n in reversed(names)]
        self.act([{"type": "key", "id": "keyboard", "actions": actions}])

    def touch(self, moves):
        sources = []
        for n in range(len(moves[0])):
            x, y = moves[0][n]
            actions = [{"type": "pointerMove", "x": x, "y": y, "origin": "viewport"}, {"type": "pointerDown", "button": 0}]
            actions += [{"type": "pointerMove", "x": m[n][0], "y": m[n][1], "origin": "viewport", "duration": 10}
                        for m in moves[1:]]
            actions.append({"type": "pointerUp", "button": 0})
            sources.append({"type": "pointer", "id": "finger%d" % n, "parameters": {"pointerType": "touch"},
                            "actions": actions})
        self.act(sources)

    def mouse(self, button, path, shift):
        actions = [{"type": "pointerMove", "x": path[0][0], "y": path[0][1], "origin": "viewport"},
                   {"type": "pointerDown", "button": button}]
        actions += [{"type": "pointerMove", "x": x, "y": y, "origin": "viewport", "duration": 10} for x, y in path[1:]]
        actions += [{"type": "pointerUp", "button": button}, {"type": "pause"}]
        sources = [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": actions}]
        if shift:
            held = [{"type": "keyDown", "value": self.KEY["Shift"]}] + [{"type": "pause"}] * (len(actions) - 2)
            held.append({"type": "keyUp", "value": self.KEY["Shift"]})
            sources.append({"type": "key", "id": "keyboard", "actions": held})
        self.act(sources)

    def hover(self, x, y):
        self.act([{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
                   "actions": [{"type": "pointerMove", "x": x, "y": y, "origin": "viewport"}]}])

    def wheel(self, x, y, dy):
        self.act([{"type": "wheel", "id": "wheel", "actions": [{"type": "scroll", "x": x, "y": y, "deltaX": 0,
                                                                 "deltaY": dy, "origin": "viewport"}]}])

    def close(self):
        try:
            if self.call is None:
                raise ConnectionError("no session")
            self.call("Marionette:Quit", {"flags": ["eForceQuit"]})
        except (OSError, RuntimeError, ConnectionError):
            pass
        if self.call is not None:
            own = sorted(set(a for a in self.proxy.asked if self.own(a)))
            print("page_browser_test: firefox: %d requests refused by the test's proxy%s"
                  % (len(self.proxy.asked), ("; of its own services: " + "; ".join(own)) if own else ""))
        # Firefox ends on its own once told to quit; the virtual display is ended.
        for p in reversed(self.processes):
            if p is not self.processes[-1]:
                p.terminate()
            try:
                p.wait(timeout=30)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()

if which == "chromium":
    browser = Chromium()
    if not browser.program:
        print("skipped: no Chromium to open the page in")
        sys.exit(SKIP)
    if not browser.offline:
        unchecked.append("the page was opened with the network on: unshare -n is not allowed here")
elif which == "firefox":
    browser = Firefox()
    if not browser.program:
        print("skipped: no Firefox to open the page in")
        sys.exit(SKIP)
    # Firefox, the test's client and the proxy all run in one network
    # namespace of their own, with nothing but loopback.
    if os.environ.get("PAGE_TEST_NAMESPACE") != "1":
        if can_unshare():
            env = dict(os.environ, PAGE_TEST_NAMESPACE="1")
            sys.exit(subprocess.run(["unshare", "-n", sys.executable] + sys.argv, env=env).returncode)
        unchecked.append("the page was opened with the network on: unshare -n is not allowed here")
    else:
        loopback_up()
else:
    sys.exit("usage: page_browser_test.py chromium|firefox CDL2HTML WORKDIR")
work = tempfile.mkdtemp(dir=sys.argv[3] if len(sys.argv) > 3 else None)


def make_page(name, lines):
    cdl = os.path.join(work, name + ".cdl")
    with open(cdl, "w", newline="") as f:
        f.write("VIEW 1,1,0,0,0,1,0,0,0,1\r\n")
        for (a, b) in lines:
            f.write("LINE  %.3f,%.3f,%.3f,%.3f,%.3f,%.3f,10,1,1\r\n" % (a + b))
    page = os.path.join(work, name + ".html")
    r = subprocess.run([cdl2html, cdl, page], capture_output=True, text=True)
    check(r.returncode == 0, "%s: cdl2html status %d: %s" % (name, r.returncode, r.stderr))
    return page


# A square cut at Z-5, a diagonal at Z-2 and a move at clearance, Z10.
path = [(0, 0, 10), (0, 0, -5), (40, 0, -5), (40, 30, -5), (0, 30, -5), (0, 0, -5), (0, 0, -2), (40, 15, -2),
        (40, 15, 10), (20, 15, 10)]
records = list(zip(path, path[1:]))
page = make_page("square", records)
colour = {-5: (0x2c, 0x3e, 0x9e), -2: (0xc8, 0x10, 0x2e), 10: (0xa6, 0x4f, 0xc4)}
white = (255, 255, 255)

# The preset views as the page defines them: the world directions that
# point right and up; the drawing's box fills nine tenths of the canvas.
s2, s6 = math.sqrt(0.5), 1 / math.sqrt(6)
views = {"isometric": ((s2, -s2, 0), (s6, s6, 2 * s6)), "top": ((1, 0, 0), (0, 1, 0)),
         "front": ((1, 0, 0), (0, 0, 1)), "side": ((0, 1, 0), (0, 0, 1))}
low = [min(p[a] for p in path) for a in range(3)]
high = [max(p[a] for p in path) for a in range(3)]
centre = [(low[a] + high[a]) / 2 for a in range(3)]
corners = [(x, y, z) for x in (low[0], high[0]) for y in (low[1], high[1]) for z in (low[2], high[2])]


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def fitted(view, w, h):
    right, up = views[view]
    across = max(abs(dot(right, [c[a] - centre[a] for a in range(3)])) for c in corners)
    upward = max(abs(dot(up, [c[a] - centre[a] for a in range(3)])) for c in corners)
    return min(0.45 * w / across if across else float("inf"), 0.45 * h / upward if upward else float("inf"))


def projection(view, w, h):
    right, up = views[view]
    zoom = fitted(view, w, h)
    return lambda p: (w / 2 + zoom * dot(right, [p[a] - centre[a] for a in range(3)]),
                      h / 2 - zoom * dot(up, [p[a] - centre[a] for a in range(3)]))


def depth(r):
    return min(r[0][2], r[1][2])


def expected_at(place, point, shown):
    """The colour the records put at a point of the canvas: the deepest of
    those passing within 1.5 pixels (the deeper lie in front), or white."""
    best = None
    for r in shown:
        a, b = place(r[0]), place(r[1])
        ex, ey = b[0] - a[0], b[1] - a[1]
        l2 = ex * ex + ey * ey
        t = max(0, min(1, ((point[0] - a[0]) * ex + (point[1] - a[1]) * ey) / l2)) if l2 else 0
        if math.hypot(a[0] + ex * t - point[0], a[1] + ey * t - point[1]) <= 1.5:
            if best is None or depth(r) < best:
                best = depth(r)
    return white if best is None else colour[best]


def near(pixel, rgb):
    return all(abs(p - c) <= 2 for p, c in zip(pixel[:3], rgb))


def drawn_checks():
    """What the page decodes and draws, and what it asks of the network."""
    # Step 1: the size of the canvas, and nothing asked of the network.
    report, asked = browser.open(page, {})
    check(report is not None, "square: the page gave no report")
    if report is None:
        return
    w, h = report["width"], report["height"]
    check(report["records"] == len(records), "square: %s records decoded, not %d" % (report["records"], len(records)))
    check(report["vertices"] == len(records) + 1, "square: %s vertices, not %d" % (report["vertices"], len(records) + 1))
    check(report["requests"] == 0, "square: the page loaded %s resources" % report["requests"])
    check(asked == [], "square: requests seen by the browser: %s" % asked)

    # Step 2: each preset view, probed at the middle of every record (3 by
    # 3 pixels round it, one of which must be the expected colour) and at
    # the middles of the box's empty quarters (all white).
    def probe(view, points, extra=None, shown=records):
        place = projection(view, w, h)
        probes, wanted = [], []
        for p in points:
            x, y = place(p)
            wanted.append(expected_at(place, (x, y), shown))
            for dy in (-1, 0, 1):
                for dx in (-1, 0, 1):
                    probes.append([round(x) + dx, round(y) + dy])
        settings = {"view": view, "probes": probes}
        settings.update(extra or {})
        report, _ = browser.open(page, settings)
        return report, [report["pixels"][9 * k:9 * k + 9] for k in range(len(points))], wanted

    for view in views:
        middles = [tuple((a[k] + b[k]) / 2 for k in range(3)) for a, b in records]
        report, pixels, wanted = probe(view, middles)
        for k, (got, rgb) in enumerate(zip(pixels, wanted)):
            check(any(near(p, rgb) for p in got), "%s view: record %d's middle is not %s: %s" % (view, k + 1, rgb, got))
        check(any(rgb != white for rgb in wanted), "%s view: nothing expected" % view)

    report, pixels, wanted = probe("top", [(20, 22.5, 0), (10, 7, 0)])
    for got in pixels:
        check(all(near(p, white) for p in got), "top view: ink where no record passes: %s" % got)

    # Step 3: playback to record 5: the records after it are not drawn, and
    # the page names record 5 with its start and end.
    report, pixels, wanted = probe("top", [(20, 0, -5), (20, 7.5, -2)], {"play": 5}, records[:5])
    check(any(near(p, colour[-5]) for p in pixels[0]), "playback: record 2 not drawn")
    check(not any(near(p, colour[-2]) for p in pixels[1]), "playback: record 7 drawn after record 5")
    check(report["text"] == "Record 5 (line 6): (0.000, 30.000, -5.000) to (0.000, 0.000, -5.000)",
          "playback: record 5 told as %r" % report["text"])

    # Step 4: the Z range from -3 to 20 hides the cuts at Z-5 but shows the
    # plunge from Z10 to Z-5, whose upper part lies in the range.
    shown = [r for r in records if max(r[0][2], r[1][2]) >= -3 and min(r[0][2], r[1][2]) <= 20]
    report, pixels, wanted = probe("front", [(20, 0, -5), (20, 7.5, -2), (0, 0, 2.5)], {"zrange": [-3, 20]}, shown)
    # (The box's lower edge lies under it in grey: not the record's colour.)
    check(not any(near(p, colour[-5]) for p in pixels[0]), "Z range: a record below it drawn")
    check(any(near(p, colour[-2]) for p in pixels[1]), "Z range: a record inside it not drawn")
    check(any(near(p, colour[-5]) for p in pixels[2]), "Z range: a plunge partly inside it not drawn")

    # Step 5: picking the corner (40, 30, -5) in the top view: record 3's end.
    place = projection("top", w, h)
    report, _ = browser.open(page, {"view": "top", "pick": list(place((40, 30, -5)))})
    check(report["pick"] == {"record": 3, "end": True, "point": [40, 30, -5]}, "pick: %s" % report["pick"])

    # Step 6: a larger drawing of 150,000 records, none from where the one
    # before ended, a hundred times wider than the square and far from the
    # origin: every vertex decoded, in several blocks.
    random.seed(5)
    far = []
    for k in range(150000):
        a = (1e5 + random.randint(0, 4000000) / 1000, -2e5 + random.randint(0, 3000000) / 1000,
             random.randint(0, 9999) / 1000)
        b = (a[0] + 1, a[1], a[2])
        far.append((a, b))
    big = make_page("far", far)
    report, asked = browser.open(big, {"view": "top"})
    check(report is not None and report["records"] == len(far), "far: records %s" % (report and report["records"]))
    check(report is not None and report["vertices"] == 2 * len(far), "far: vertices %s" % (report and report["vertices"]))
    check(report is not None and report["blocks"] > 1, "far: one block")
    check(report is not None and report["requests"] == 0 and asked == [], "far: requests %s" % asked)
    size = os.path.getsize(big)
    print("page_browser_test: %s: far.html: %d bytes, %.2f bytes a record, first frame after %.0f ms"
          % (which, size, size / len(far), report["firstFrame"] if report else -1))


    # Step 6b: a part 800 units across, its moves at random thousandths, as
    # the dense program's are: the block's steps are 16 thousandths, and
    # the page still names each record's points as the record gives them.
    random.seed(6)
    point = (0.0, 0.0, 0.0)
    wide = []
    for k in range(3000):
        nxt = (random.randint(-400000, 400000) / 1000, random.randint(-400000, 400000) / 1000,
               random.randint(-50000, 50000) / 1000)
        wide.append((point, nxt))
        point = nxt
    wide_page = make_page("wide", wide)
    for n in (1, 1234, 3000):
        report, _ = browser.open(wide_page, {"view": "top", "play": n})
        a, b = wide[n - 1]
        told = "Record %d (line %d): (%s) to (%s)" % (n, n + 1, ", ".join("%.3f" % v for v in a),
                                                      ", ".join("%.3f" % v for v in b))
        check(report is not None and report.get("text") == told,
              "wide: record %d told as %r, not %r" % (n, report and report.get("text"), told))

def no_webgl_checks():
    # Step 7: a browser without WebGL2 is told so, and the page then asks
    # for nothing either.
    report, asked = browser.open(page, {}, no_webgl=True)
    check(report is not None and "no WebGL2" in report.get("error", ""), "no WebGL2: %s" % report)
    check(asked == [], "no WebGL2: requests seen by the browser: %s" % asked)


# ---- Real input: keys, touches and the mouse, as the browser delivers them ---
def turned(before, after):
    """The angle (radians) between two unit vectors."""
    return math.acos(max(-1, min(1, dot(before, after))))


def screen(view, p, w, h):
    """Where the page puts a point, from the view its report gives."""
    d = [p[a] - view["target"][a] for a in range(3)]
    return (w / 2 + view["zoom"] * dot(view["rows"][0], d), h / 2 - view["zoom"] * dot(view["rows"][1], d))


def under(view, x, y, w, h):
    """The point of the drawing's plane through the target that lies under
    a canvas pixel."""
    r0, r1 = view["rows"][0], view["rows"][1]
    return [view["target"][a] + ((x - w / 2) * r0[a] - (y - h / 2) * r1[a]) / view["zoom"] for a in range(3)]


def keys(live, *presses):
    """Key presses: each a key's name, or "Shift+" and a name."""
    live.keys([press.split("+") if len(press) > 1 else [press] for press in presses])


def fingers(live, *paths, steps=8):
    """Touches: each path the canvas points one finger passes through,
    from its touch to where it lifts; the fingers move together, in
    `steps` moves from each point to the next."""
    moves = [[(round(p[0][0]), round(p[0][1])) for p in paths]]
    for leg in range(1, len(paths[0])):
        for k in range(1, steps + 1):
            moves.append([(round(p[leg - 1][0] + (p[leg][0] - p[leg - 1][0]) * k / steps),
                           round(p[leg - 1][1] + (p[leg][1] - p[leg - 1][1]) * k / steps)) for p in paths])
    live.touch(moves)


def wheel(live, x, y, dy):
    """The wheel turned by `dy` pixels with the pointer at (x, y)."""
    live.wheel(x, y, dy)


def drag(live, button, *points, shift=False, steps=8):
    """The mouse pressed at the first point, moved through the others in
    `steps` moves each, and let go; a click where there is one point."""
    path = [(round(points[0][0]), round(points[0][1]))]
    for (ax, ay), (bx, by) in zip(points, points[1:]):
        path += [(round(ax + (bx - ax) * k / steps), round(ay + (by - ay) * k / steps)) for k in range(1, steps + 1)]
    live.mouse(button, path, shift)


def input_checks(live):
    report, _ = live.open(page, {"view": "top", "id": 0})
    check(report is not None and "view" in report, "input: the page gave no view: %s" % report)
    if report is None or "view" not in report:
        return
    w, h = report["width"], report["height"]
    asked = [0]

    def after(give, *what, **how):
        give(live, *what, **how)
        asked[0] += 1
        r = live.again({"id": asked[0]})
        check(r is not None and r.get("id") == asked[0], "input: no report after input %d" % asked[0])
        return r["view"]

    # The canvas takes the keys once it has the focus: a tap on it gives it.
    # (A tap off every vertex picks nothing.)
    spot = (w * 0.75, h * 0.8)
    start = after(fingers, [spot])
    top = start
    check(start["rows"] == [[1, 0, 0], [0, 1, 0], [0, 0, 1]], "input: a tap turned the view: %s" % start["rows"])
    focused = live.evaluate("document.activeElement.id")
    check(focused == "view", "input: a tap on the canvas left the focus on %r" % focused)

    # The arrows turn the view by one step about the screen's up axis (the
    # up row stays, the right row turns) or its right axis; the near side
    # of the part goes the arrow's way.
    front = [start["target"][a] + start["rows"][2][a] * 10 for a in range(3)]
    for key, axis, sense in (("ArrowRight", 0, (1, 0)), ("ArrowLeft", 0, (-1, 0)), ("ArrowDown", 1, (0, 1)),
                             ("ArrowUp", 1, (0, -1))):
        view = after(keys, key)
        kept = 1 - axis
        check(turned(start["rows"][kept], view["rows"][kept]) < 1e-9,
              "%s: the %s row moved" % (key, "up" if kept else "right"))
        check(abs(turned(start["rows"][axis], view["rows"][axis]) - 0.09) < 1e-6,
              "%s: turned by %.4f, not one step" % (key, turned(start["rows"][axis], view["rows"][axis])))
        a, b = screen(start, front, w, h), screen(view, front, w, h)
        check((b[0] - a[0]) * sense[0] + (b[1] - a[1]) * sense[1] > 5,
              "%s: the near side moved from %s to %s" % (key, a, b))
        after(keys, "2")  # back to the top view
    # With Shift they pan by 20 pixels: the drawing moves, unturned.
    for key, move in (("Shift+ArrowLeft", (20, 0)), ("Shift+ArrowRight", (-20, 0)), ("Shift+ArrowUp", (0, 20)),
                      ("Shift+ArrowDown", (0, -20))):
        view = after(keys, key)
        a, b = screen(top, centre, w, h), screen(view, centre, w, h)
        check(view["rows"] == top["rows"] and abs(b[0] - a[0] - move[0]) < 1e-6 and abs(b[1] - a[1] - move[1]) < 1e-6,
              "%s: the drawing moved by %s, not %s" % (key, (b[0] - a[0], b[1] - a[1]), move))
        top = view
    # + and - zoom about the canvas's middle; 0 and Home fit the drawing again;
    # 1 to 4 are the preset views.
    middle = under(top, w / 2, h / 2, w, h)
    view = after(keys, "+")
    check(abs(view["zoom"] / top["zoom"] - 1.25) < 1e-9, "+: zoom %s to %s" % (top["zoom"], view["zoom"]))
    b = screen(view, middle, w, h)
    check(abs(b[0] - w / 2) < 1e-6 and abs(b[1] - h / 2) < 1e-6, "+: the middle moved to %s" % (b,))
    zoomed = view["zoom"]
    view = after(keys, "-")
    check(abs(view["zoom"] / zoomed - 0.8) < 1e-9, "-: zoom %s to %s" % (zoomed, view["zoom"]))
    for key in ("0", "Home"):
        view = after(keys, key)
        check(abs(view["zoom"] - fitted("top", w, h)) < 1e-9 and
              all(abs(view["target"][a] - centre[a]) < 1e-9 for a in range(3)),
              "%s: the drawing not fitted again: %s" % (key, view))
        after(keys, "Shift+ArrowUp", "+")
    for key, name in (("1", "isometric"), ("3", "front"), ("4", "side"), ("2", "top")):
        view = after(keys, key)
        right, up = views[name]
        check(turned(right, view["rows"][0]) < 1e-9 and turned(up, view["rows"][1]) < 1e-9,
              "%s: not the %s view" % (key, name))
    # Playback: , and . step by one record, Page Down and Page Up by a
    # hundred, within the drawing's records.
    for key, play in ((",", 8), (",", 7), (".", 8), ("PageDown", 0), (".", 1), ("PageUp", 9)):
        view = after(keys, key)
        check(view["play"] == play, "%s: playback at %s, not %d" % (key, view["play"], play))

    # One finger turns: 60 pixels right turn the view by 0.6 about the
    # screen's up axis, the near side following the finger; 60 down about
    # its right axis.
    a0, b0 = (w * 0.6, h * 0.7), (w * 0.6 + 60, h * 0.7)
    for target, axis, sense in ((b0, 0, (1, 0)), ((w * 0.6, h * 0.7 + 60), 1, (0, 1))):
        start = after(keys, "2")
        view = after(fingers, [a0, target])
        kept = 1 - axis
        check(turned(start["rows"][kept], view["rows"][kept]) < 1e-9,
              "one finger: the %s row moved" % ("up" if kept else "right"))
        check(abs(turned(start["rows"][axis], view["rows"][axis]) - 0.6) < 0.02,
              "one finger: turned by %.3f, not 0.6" % turned(start["rows"][axis], view["rows"][axis]))
        a, b = screen(start, front, w, h), screen(view, front, w, h)
        check((b[0] - a[0]) * sense[0] + (b[1] - a[1]) * sense[1] > 5,
              "one finger %s: the near side moved from %s to %s" % (sense, a, b))
    # Two fingers pinch: spread from 80 to 160 pixels apart, the zoom
    # doubles and the point between them stays put; moved together, they
    # pan: the point between them goes along, unzoomed, unturned.
    start = after(keys, "2")
    mx, my = w * 0.65, h * 0.65
    held = under(start, mx, my, w, h)
    view = after(fingers, [(mx - 40, my), (mx - 80, my)], [(mx + 40, my), (mx + 80, my)])
    check(abs(view["zoom"] / start["zoom"] - 2) < 0.05, "pinch: zoom by %.3f, not 2" % (view["zoom"] / start["zoom"]))
    b = screen(view, held, w, h)
    check(view["rows"] == start["rows"] and math.hypot(b[0] - mx, b[1] - my) < 2,
          "pinch: the point between the fingers moved to %s from %s" % (b, (mx, my)))
    start = view
    view = after(fingers, [(mx - 40, my), (mx - 10, my + 40)], [(mx + 40, my), (mx + 70, my + 40)])
    b = screen(view, held, w, h)
    check(abs(view["zoom"] / start["zoom"] - 1) < 0.01 and view["rows"] == start["rows"] and
          math.hypot(b[0] - mx - 30, b[1] - my - 40) < 2,
          "two-finger pan: zoom by %.3f, the point between the fingers at %s, not %s"
          % (view["zoom"] / start["zoom"], b, (mx + 30, my + 40)))

    # The wheel turned towards the user zooms in at the pointer: the point
    # under it stays put.
    start = after(keys, "2")
    px, py = round(w * 0.7), round(h * 0.6)
    held = under(start, px, py, w, h)
    view = after(wheel, px, py, -200)
    b = screen(view, held, w, h)
    check(view["zoom"] > 1.1 * start["zoom"] and math.hypot(b[0] - px, b[1] - py) < 1,
          "wheel: zoom by %.3f, the point under the pointer moved to %s from %s"
          % (view["zoom"] / start["zoom"], b, (px, py)))

    # The mouse: a drag turns as a finger does; with the right or middle
    # button, or with Shift, it pans: the drawing follows the pointer.
    start = after(keys, "2")
    a, b = (round(w * 0.6), round(h * 0.7)), (round(w * 0.6) + 50, round(h * 0.7))
    view = after(drag, 0, a, b)
    check(abs(turned(start["rows"][0], view["rows"][0]) - 0.5) < 0.02 and
          turned(start["rows"][1], view["rows"][1]) < 1e-9,
          "mouse drag: turned by %.3f, not 0.5" % turned(start["rows"][0], view["rows"][0]))
    for button, shift, name in ((2, False, "right button"), (1, False, "middle button"), (0, True, "Shift")):
        start = after(keys, "2")
        held = under(start, a[0], a[1], w, h)
        view = after(drag, button, a, (a[0] + 40, a[1] - 30), shift=shift)
        c = screen(view, held, w, h)
        check(view["rows"] == start["rows"] and view["zoom"] == start["zoom"] and
              math.hypot(c[0] - a[0] - 40, c[1] - a[1] + 30) < 1e-6,
              "%s drag: the point under the pointer went to %s, not %s" % (name, c, (a[0] + 40, a[1] - 30)))

    # Hovering names the vertex under the pointer; two clicks measure
    # between two vertices, each snapped to the nearest within reach.
    start = after(keys, "2")
    corner, other = [tuple(round(v) for v in screen(start, p, w, h)) for p in ((40, 30, -5), (40, 0, -5))]
    for x, y in (corner, other):
        hit = live.evaluate("document.elementFromPoint(%d, %d).id" % (x, y))
        check(hit == "view", "input: the canvas is not at (%d, %d), %r is" % (x, y, hit))

    def shown(element, wanted):
        deadline, text = time.time() + 30, None
        while time.time() < deadline:
            text = live.evaluate("document.getElementById('%s').textContent" % element)
            if text == wanted:
                break
            time.sleep(0.05)
        check(text == wanted, "%s: %r, not %r" % (element, text, wanted))
    live.hover(corner[0] + 3, corner[1] - 2)
    shown("pointer", "Vertex (40.000, 30.000, -5.000) end of record 3")
    after(drag, 0, (corner[0] + 3, corner[1] - 2))
    shown("measure", "From (40.000, 30.000, -5.000) end of record 3; click a second vertex.")
    after(drag, 0, (other[0] - 2, other[1] + 4))
    shown("measure", "Distance 30.000 (dX 0.000, dY -30.000, dZ 0.000) from record 3 to record 2")


try:
    if which == "firefox":
        browser.start()
    if browser.webgl:
        drawn_checks()
    no_webgl_checks()
    if which == "firefox" and browser.webgl:
        input_checks(browser)
    elif which == "chromium":
        live = DevTools(browser.program, browser.offline)
        try:
            input_checks(live)
        finally:
            live.close()
finally:
    browser.close()

for what in unchecked:
    print("page_browser_test: not checked: " + what)
shutil.rmtree(work, ignore_errors=True)
print("page_browser_test: %s: %s" % (which, "%d failed" % len(failures) if failures else "passed"))
sys.exit(1 if failures else 0)
