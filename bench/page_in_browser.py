#!/usr/bin/env python3
"""Opens a page of cdl2html in headless Chromium in real time (no virtual
time) through the DevTools protocol on a pipe, waits for its test report
and prints it as JSON: the first frame's time from the start of the page's
loading, a full frame's time, the script's heap.

    bench/page_in_browser.py CHROMIUM PAGE.html"""
import json, os, subprocess, sys, tempfile, time

browser, page = sys.argv[1], os.path.abspath(sys.argv[2])
to_browser_r, to_browser_w = os.pipe()
from_browser_r, from_browser_w = os.pipe()
data = tempfile.mkdtemp()
flags = ["--headless", "--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync", "--window-size=1200,900",
         "--remote-debugging-pipe", "--enable-precise-memory-info", "--user-data-dir=" + data, "--js-flags=--max-old-space-size=4096"]
if os.getuid() == 0:
    flags.append("--no-sandbox")
# The protocol's pipe is the browser's descriptors 3 (in) and 4 (out).
def child():
    os.dup2(to_browser_r, 3)
    os.dup2(from_browser_w, 4)
proc = subprocess.Popen([browser] + flags + ["about:blank"], preexec_fn=child, pass_fds=(3, 4),
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
os.close(to_browser_r)
os.close(from_browser_w)
buffer = b""
ids = [0]

def send(method, params=None, session=None):
    ids[0] += 1
    message = {"id": ids[0], "method": method, "params": params or {}}
    if session:
        message["sessionId"] = session
    os.write(to_browser_w, json.dumps(message).encode() + b"\0")
    return ids[0]

def answer(wanted):
    global buffer
    while True:
        while b"\0" in buffer:
            raw, buffer = buffer.split(b"\0", 1)
            message = json.loads(raw)
            if message.get("id") == wanted:
                return message.get("result", {})
        chunk = os.read(from_browser_r, 1 << 20)
        if not chunk:
            raise SystemExit("the browser ended")
        buffer += chunk

target = answer(send("Target.createTarget", {"url": "about:blank"}))["targetId"]
session = answer(send("Target.attachToTarget", {"targetId": target, "flatten": True}))["sessionId"]
answer(send("Page.navigate", {"url": "file://" + page + "#test=%7B%7D"}, session))
report = None
for _ in range(1200):
    r = answer(send("Runtime.evaluate", {"expression": "(document.getElementById('report') || {}).textContent || ''",
                                         "returnByValue": True}, session))
    value = r.get("result", {}).get("value", "")
    if value:
        report = json.loads(value)
        break
    time.sleep(0.1)
proc.kill()
proc.wait()
print(json.dumps(report))
