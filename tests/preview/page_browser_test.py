#!/usr/bin/env python3
"""cdl2html's page in a real browser: headless Chromium with its software
renderer opens each page from file:// (without a network where the system
lets a test take it away) and reports, through the page's test hook, what
it decoded and drew. Every vertex is counted; pixels are read back where
this test's own projection of the records puts them, in each preset view;
playback, the Z range and picking give the records they must. The page
asks for nothing: no resource is loaded, and the browser's network log
holds no request but the browser's own.

    page_browser_test.py CDL2HTML WORKDIR

Exits 77 (skipped) when there is no Chromium."""
import json, math, os, random, shutil, subprocess, sys, tempfile, urllib.parse

SKIP = 77
cdl2html = sys.argv[1]
work = tempfile.mkdtemp(dir=sys.argv[2] if len(sys.argv) > 2 else None)
browser = os.environ.get("CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")
if not browser:
    print("skipped: no Chromium to open the page in")
    sys.exit(SKIP)

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED: " + what)


# The browser's own services, asked by the browser whatever the page.
BROWSER_OWN = ("update.googleapis.com", "clients2.google.com", "clients1.google.com", "redirector.gvt1.com",
               "safebrowsing.googleapis.com", "accounts.google.com", "optimizationguide-pa.googleapis.com")
offline = subprocess.run(["unshare", "-n", "true"], capture_output=True).returncode == 0 if shutil.which("unshare") else False


def open_page(page, settings, extra=()):
    data = tempfile.mkdtemp(dir=work)
    netlog = os.path.join(data, "net.json")
    command = ([browser, "--headless", "--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-features=SpellcheckService,Translate,MediaRouter,OptimizationHints",
                "--window-size=900,700", "--hide-scrollbars", "--user-data-dir=" + data,
                "--virtual-time-budget=30000", "--log-net-log=" + netlog] + list(extra) +
               ["--dump-dom", "file://" + page + "#test=" + urllib.parse.quote(json.dumps(settings))])
    if os.getuid() == 0:
        command.insert(1, "--no-sandbox")
    if offline:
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
    return report, [u for u in urls if urllib.parse.urlparse(u).hostname not in BROWSER_OWN]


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


def projection(view, w, h):
    right, up = views[view]
    across = max(abs(dot(right, [c[a] - centre[a] for a in range(3)])) for c in corners)
    upward = max(abs(dot(up, [c[a] - centre[a] for a in range(3)])) for c in corners)
    zoom = min(0.45 * w / across if across else float("inf"), 0.45 * h / upward if upward else float("inf"))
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


# Step 1: the size of the canvas, and nothing asked of the network.
report, asked = open_page(page, {})
check(report is not None, "square: the page gave no report")
if report is None:
    sys.exit(1)
w, h = report["width"], report["height"]
check(report["records"] == len(records), "square: %s records decoded, not %d" % (report["records"], len(records)))
check(report["vertices"] == len(records) + 1, "square: %s vertices, not %d" % (report["vertices"], len(records) + 1))
check(report["requests"] == 0, "square: the page loaded %s resources" % report["requests"])
check(asked == [], "square: requests in the network log: %s" % asked)


# Step 2: each preset view, probed at the middle of every record (3 by 3
# pixels round it, one of which must be the expected colour) and at the
# middles of the box's empty quarters (all white).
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
    report, _ = open_page(page, settings)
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
report, _ = open_page(page, {"view": "top", "pick": list(place((40, 30, -5)))})
check(report["pick"] == {"record": 3, "end": True, "point": [40, 30, -5]}, "pick: %s" % report["pick"])

# Step 6: a larger drawing of 150,000 records, none from where the one
# before ended, a hundred times wider than the square and far from the
# origin: every vertex decoded, in several blocks.
random.seed(5)
far = []
for k in range(150000):
    a = (1e5 + random.randint(0, 4000000) / 1000, -2e5 + random.randint(0, 3000000) / 1000, random.randint(0, 9999) / 1000)
    b = (a[0] + 1, a[1], a[2])
    far.append((a, b))
big = make_page("far", far)
report, asked = open_page(big, {"view": "top"})
check(report is not None and report["records"] == len(far), "far: records %s" % (report and report["records"]))
check(report is not None and report["vertices"] == 2 * len(far), "far: vertices %s" % (report and report["vertices"]))
check(report is not None and report["blocks"] > 1, "far: one block")
check(report is not None and report["requests"] == 0 and asked == [], "far: requests %s" % asked)
size = os.path.getsize(big)
print("page_browser_test: far.html: %d bytes, %.2f bytes a record, first frame after %.0f ms"
      % (size, size / len(far), report["firstFrame"] if report else -1))

# Step 7: a browser without WebGL2 is told so.
report, _ = open_page(page, {}, ["--disable-webgl"])
check(report is not None and "no WebGL2" in report.get("error", ""), "no WebGL2: %s" % report)

shutil.rmtree(work, ignore_errors=True)
print("page_browser_test: %s" % ("%d failed" % len(failures) if failures else "passed"))
sys.exit(1 if failures else 0)
