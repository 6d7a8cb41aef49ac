// The viewer of a page that cdl2html writes: it unpacks the blocks of
// vertices embedded above it and draws them with WebGL2 as line strips.
// Nothing is fetched: the blocks are read from the page's own elements and
// unpacked through a Blob's stream.
"use strict";
(function () {
const meta = JSON.parse(document.getElementById("meta").textContent);
const $ = (id) => document.getElementById(id);
const canvas = $("view"), marks = $("marks");

function fail(text) {
  const m = $("message");
  m.textContent = text;
  m.style.display = "block";
  document.title = "cdl2html: " + text;
  const r = document.createElement("pre");
  r.id = "report";
  r.textContent = JSON.stringify({error: text});
  document.body.appendChild(r);
}

const gl = canvas.getContext("webgl2", {antialias: false, preserveDrawingBuffer: true});
if (!gl) return fail("This browser cannot show the page: it has no WebGL2. A recent Firefox, Chrome, Edge or Safari has it.");
if (document.characterSet !== "windows-1252") {
  return fail("The page was read as " + document.characterSet + ", not as the windows-1252 it is written in: open the file itself, from disk.");
}
if (typeof DecompressionStream !== "function") {
  return fail("This browser cannot show the page: it has no DecompressionStream. A recent Firefox, Chrome, Edge or Safari has it.");
}

// The rotation of each preset view: its rows are the world directions that
// point right, up and towards the viewer, as on the SVG picture's sheet.
const s2 = Math.SQRT1_2, s6 = 1 / Math.sqrt(6), s3 = 1 / Math.sqrt(3);
const presets = {
  isometric: [[s2, -s2, 0], [s6, s6, 2 * s6], [-s3, -s3, s3]],
  top: [[1, 0, 0], [0, 1, 0], [0, 0, 1]],
  front: [[1, 0, 0], [0, 0, 1], [0, -1, 0]],
  side: [[0, 1, 0], [0, 0, 1], [1, 0, 0]],
};

// ---- The blocks --------------------------------------------------------
const blocks = [];
let totalVertices = 0, totalRecords = 0;

// The page is read as windows-1252, where each byte is one character: the
// byte of each character, and the escape before the bytes that the parser
// would change (it and the byte plus 64).
const byteOf = new Uint8Array(0x2200);
{
  const all = new TextDecoder("windows-1252").decode(Uint8Array.from({length: 256}, (_, k) => k));
  for (let k = 0; k < 256; ++k) byteOf[all.charCodeAt(k)] = k;
}
const escape = 0x3D;  // "="
async function unpack(text) {
  const bytes = new Uint8Array(text.length);
  let n = 0;
  for (let i = 0; i < text.length; ++i) {
    const c = text.charCodeAt(i);
    bytes[n++] = c === escape ? text.charCodeAt(++i) - 64 : byteOf[c];
  }
  const stream = new Blob([bytes.subarray(0, n)]).stream().pipeThrough(new DecompressionStream("deflate"));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// A block's vertices as 16-bit steps from its origin, one vertex more in
// front (a copy of the first, a jump), so that the attribute of the vertex
// before can be read for each; and, where its steps are several
// thousandths, the thousandths below them, so that each coordinate is
// known to the thousandth.
function decode(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (view.getUint32(0, true) !== 0x424C4443) throw new Error("a block of vertices is damaged");
  const n = view.getUint32(4, true), records = view.getUint32(8, true), fine = view.getUint32(12, true);
  const origin = [view.getFloat64(16, true), view.getFloat64(24, true), view.getFloat64(32, true)];
  const step = view.getFloat64(40, true);
  if (bytes.length !== 48 + 8 * n + (fine ? 3 * n : 0)) throw new Error("a block of vertices is damaged");
  const data = new Uint16Array(4 * (n + 1));
  let at = 48;
  for (let a = 0; a < 4; ++a) {
    let v = 0;
    for (let k = 0; k < n; ++k) {
      v = (v + (bytes[at + k] | (bytes[at + n + k] << 8))) & 0xFFFF;
      data[4 * (k + 1) + a] = v;
    }
    at += 2 * n;
  }
  for (let a = 0; a < 4; ++a) data[a] = data[4 + a];
  data[3] |= 1;
  let below = null;
  if (fine) {
    below = new Uint8Array(3 * (n + 1));
    for (let a = 0; a < 3; ++a) {
      let v = 0;
      for (let k = 0; k < n; ++k) {
        v = (v + bytes[at + k]) & (fine - 1);
        below[3 * (k + 1) + a] = v;
      }
      below[a] = below[3 + a];
      at += n;
    }
  }
  return {n, records, origin, step, fine, below, data};
}

// ---- Drawing -----------------------------------------------------------
function shader(type, text) {
  const s = gl.createShader(type);
  gl.shaderSource(s, text);
  gl.compileShader(s);
  if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(s));
  return s;
}
function program(vs, fs) {
  const p = gl.createProgram();
  gl.attachShader(p, shader(gl.VERTEX_SHADER, vs));
  gl.attachShader(p, shader(gl.FRAGMENT_SHADER, fs));
  gl.linkProgram(p);
  if (!gl.getProgramParameter(p, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(p));
  return p;
}

// A segment is drawn from the vertex before to this one, in the colour of
// its lower end, unless this vertex is a jump or no part of the segment is
// in the Z range. Deeper colours lie in front, as on the picture.
const pathProgram = program(`#version 300 es
in uvec4 cur; in uvec4 prev;
// All in the block's own steps: the screen place of its origin and the
// size of a step on the screen, and the depths as steps from its origin,
// worked out in doubles for each block, so that no float ever holds a
// coordinate of the drawing, however large.
uniform vec2 origin; uniform vec2 stepScale; uniform mat3 rows;
uniform float zlow, zhigh, top, bodyLow, tolerance;
uniform int working, onePerDepth, clearance;
uniform float depths[16]; uniform vec3 colours[17];
flat out vec3 colour; flat out float shown;
void main() {
  float zc = float(cur.z), zp = float(prev.z);
  float d = min(zc, zp);
  int s = 0;
  if (clearance == 1 && d > top + tolerance) s = working;
  else if (onePerDepth == 1) {
    float best = 3.0e38;
    for (int k = 0; k < 16; ++k) {
      if (k >= working) break;
      float e = abs(depths[k] - d);
      if (e < best) { best = e; s = k; }
    }
  } else {
    float span = top - bodyLow;
    s = span > 0.0 ? clamp(int(floor((d - bodyLow) / span * float(working))), 0, working - 1) : 0;
  }
  colour = colours[s];
  shown = ((cur.w & 1u) == 0u && max(zc, zp) >= zlow && min(zc, zp) <= zhigh) ? 1.0 : 0.0;
  vec3 r = vec3(cur.xyz) * rows;
  gl_Position = vec4(origin.x + r.x * stepScale.x, origin.y + r.y * stepScale.y, -0.9 + 0.1 * float(s), 1.0);
}`, `#version 300 es
precision mediump float;
flat in vec3 colour; flat in float shown;
out vec4 pixel;
void main() { if (shown < 0.5) discard; pixel = vec4(colour, 1.0); }`);

const boxProgram = program(`#version 300 es
in vec3 point; uniform mat3 rows; uniform vec2 scale;
void main() { vec3 r = point * rows; gl_Position = vec4(r.x * scale.x, r.y * scale.y, 0.95, 1.0); }`, `#version 300 es
precision mediump float; out vec4 pixel; void main() { pixel = vec4(0.55, 0.55, 0.55, 1.0); }`);

const loc = {};
for (const name of ["origin", "stepScale", "rows", "zlow", "zhigh", "top", "bodyLow", "tolerance", "working",
                    "onePerDepth", "clearance", "depths", "colours"]) {
  loc[name] = gl.getUniformLocation(pathProgram, name);
}
const curLoc = gl.getAttribLocation(pathProgram, "cur"), prevLoc = gl.getAttribLocation(pathProgram, "prev");
const boxRows = gl.getUniformLocation(boxProgram, "rows"), boxScale = gl.getUniformLocation(boxProgram, "scale");
const boxPoint = gl.getAttribLocation(boxProgram, "point");
const boxBuffer = gl.createBuffer(), boxVao = gl.createVertexArray();
gl.bindVertexArray(boxVao);
gl.bindBuffer(gl.ARRAY_BUFFER, boxBuffer);
gl.enableVertexAttribArray(boxPoint);
gl.vertexAttribPointer(boxPoint, 3, gl.FLOAT, false, 0, 0);
gl.bindVertexArray(null);

function upload(b) {
  b.vao = gl.createVertexArray();
  gl.bindVertexArray(b.vao);
  b.buffer = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, b.buffer);
  gl.bufferData(gl.ARRAY_BUFFER, b.data, gl.STATIC_DRAW);
  gl.enableVertexAttribArray(curLoc);
  gl.vertexAttribIPointer(curLoc, 4, gl.UNSIGNED_SHORT, 8, 8);
  gl.enableVertexAttribArray(prevLoc);
  gl.vertexAttribIPointer(prevLoc, 4, gl.UNSIGNED_SHORT, 8, 0);
  gl.bindVertexArray(null);
}

function hex(c) { return [1, 3, 5].map((i) => parseInt(c.substr(i, 2), 16) / 255); }
const scale8 = ["#2c3e9e", "#2f7fd1", "#25b3c4", "#3fb86a", "#9bc33a", "#e0b12a", "#e8702a", "#c8102e"];

// ---- The view ------------------------------------------------------------
const state = {
  rows: presets.isometric.map((r) => r.slice()),
  target: [0, 0, 0], zoom: 1,
  play: meta.records,
  zlow: meta.min[2], zhigh: meta.max[2],
  own: null,  // colours over a Z window of the user's: [low, high]
  dragging: false,
  picked: [],
};

function size() {
  const ratio = window.devicePixelRatio || 1;
  const w = Math.max(1, Math.round(canvas.clientWidth * ratio)), h = Math.max(1, Math.round(canvas.clientHeight * ratio));
  if (canvas.width !== w || canvas.height !== h) {
    canvas.width = marks.width = w;
    canvas.height = marks.height = h;
  }
  return [w, h];
}

function corners() {
  const c = [];
  for (const x of [meta.min[0], meta.max[0]]) for (const y of [meta.min[1], meta.max[1]]) for (const z of [meta.min[2], meta.max[2]]) c.push([x, y, z]);
  return c;
}
const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];

// The drawing's box fills nine tenths of the canvas, centred.
function fit() {
  const [w, h] = size();
  state.target = [0, 1, 2].map((a) => (meta.min[a] + meta.max[a]) / 2);
  let across = 0, up = 0;
  for (const p of corners()) {
    const d = [0, 1, 2].map((a) => p[a] - state.target[a]);
    across = Math.max(across, Math.abs(dot(state.rows[0], d)));
    up = Math.max(up, Math.abs(dot(state.rows[1], d)));
  }
  const zx = across > 0 ? 0.45 * w / across : Infinity, zy = up > 0 ? 0.45 * h / up : Infinity;
  state.zoom = Math.min(zx, zy);
  if (!isFinite(state.zoom) || !(state.zoom > 0)) state.zoom = 1;
}

// Where a point of the drawing lands on the canvas, in pixels from its top left.
function onScreen(p, w, h) {
  const d = [p[0] - state.target[0], p[1] - state.target[1], p[2] - state.target[2]];
  return [w / 2 + state.zoom * dot(state.rows[0], d), h / 2 - state.zoom * dot(state.rows[1], d)];
}

// The vertex of the record's end: its block and index (1 + the vertex).
function endOf(record) {
  for (const b of blocks) {
    if (record > b.firstRecord + b.records) continue;
    let seen = b.firstRecord;
    for (let k = 1; k <= b.n; ++k) {
      if ((b.data[4 * k + 3] & 1) === 0 && ++seen === record) return [b, k];
    }
  }
  return null;
}
// A vertex's point: to the thousandth its record gives, where the block
// knows it (its steps are a thousandth, or it holds the thousandths below
// them); otherwise to its step.
function pointOf(b, k) {
  if (b.below) return [0, 1, 2].map((a) => b.origin[a] + (b.data[4 * k + a] * b.fine + b.below[3 * k + a]) * 0.001);
  return [0, 1, 2].map((a) => b.origin[a] + b.data[4 * k + a] * b.step);
}
// Only a block more than 16 km across knows its points to its step alone:
// their texts say that they are near.
function exactIn(b) { return b.below !== null || b.step === 0.001; }
function pointText(point, exact) { return (exact ? "(" : "\u2248(") + point.map(text).join(", ") + ")"; }

let lastFrame = 0;
function draw() {
  const [w, h] = size();
  gl.viewport(0, 0, w, h);
  gl.clearColor(1, 1, 1, 1);
  gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
  gl.enable(gl.DEPTH_TEST);
  gl.depthFunc(gl.LEQUAL);
  const rows = new Float32Array([].concat(state.rows[0], state.rows[1], state.rows[2]));
  const scale = [2 * state.zoom / w, 2 * state.zoom / h];

  // The extents box, relative to the target.
  const c = corners().map((p) => p.map((v, a) => v - state.target[a]));
  const edges = [[0, 1], [2, 3], [4, 5], [6, 7], [0, 2], [1, 3], [4, 6], [5, 7], [0, 4], [1, 5], [2, 6], [3, 7]];
  const box = [];
  for (const [a, b] of edges) box.push(...c[a], ...c[b]);
  const ticks = tickMarks();
  for (const t of ticks) box.push(...t.from.map((v, a) => v - state.target[a]), ...t.to.map((v, a) => v - state.target[a]));
  gl.useProgram(boxProgram);
  gl.uniformMatrix3fv(boxRows, false, rows);
  gl.uniform2fv(boxScale, scale);
  gl.bindVertexArray(boxVao);
  gl.bindBuffer(gl.ARRAY_BUFFER, boxBuffer);
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array(box), gl.DYNAMIC_DRAW);
  gl.drawArrays(gl.LINES, 0, box.length / 3);

  // The colours: the page's own rule, or even bands over the user's window.
  gl.useProgram(pathProgram);
  gl.uniformMatrix3fv(loc.rows, false, rows);
  let working = meta.working, colours = meta.colours, onePerDepth = meta.depths.length > 0 ? 1 : 0;
  let top = meta.top, bodyLow = meta.bodyLow, clearance = meta.clearance ? 1 : 0;
  if (state.own) {
    working = 8; colours = scale8.concat([meta.colours[meta.colours.length - 1]]); onePerDepth = 0;
    bodyLow = state.own[0]; top = state.own[1]; clearance = 1;
  }
  const flat = [];
  for (let k = 0; k < 17; ++k) flat.push(...hex(colours[Math.min(k, colours.length - 1)]));
  gl.uniform3fv(loc.colours, new Float32Array(flat));
  gl.uniform1i(loc.working, working);
  gl.uniform1i(loc.onePerDepth, onePerDepth);
  gl.uniform1i(loc.clearance, clearance);

  // While dragging, at most a million segments: a like share of each block.
  const share = state.dragging && totalVertices > 1e6 ? 1e6 / totalVertices : 1;
  const end = state.play < meta.records ? endOf(state.play) : null;
  for (const b of blocks) {
    if (b.firstRecord >= state.play && state.play < meta.records) break;
    let count = b.n;
    if (end && end[0] === b) count = end[1];
    count = Math.ceil(count * share);
    if (count < 2) continue;
    // Everything in the block's steps from its origin, in doubles, then to floats.
    const o = [0, 1, 2].map((a) => b.origin[a] - state.target[a]);
    const z = (v) => (v - b.origin[2]) / b.step;
    gl.uniform2f(loc.origin, dot(state.rows[0], o) * scale[0], dot(state.rows[1], o) * scale[1]);
    gl.uniform2f(loc.stepScale, b.step * scale[0], b.step * scale[1]);
    gl.uniform1f(loc.zlow, Math.max(-1e30, z(state.zlow) - 0.5));
    gl.uniform1f(loc.zhigh, Math.min(1e30, z(state.zhigh) + 0.5));
    gl.uniform1f(loc.top, Math.max(-1e30, Math.min(1e30, z(top))));
    gl.uniform1f(loc.bodyLow, Math.max(-1e30, Math.min(1e30, z(bodyLow))));
    gl.uniform1f(loc.tolerance, 1);
    const d = new Float32Array(16);
    meta.depths.forEach((v, k) => { if (k < 16) d[k] = Math.max(-1e30, Math.min(1e30, z(v))); });
    gl.uniform1fv(loc.depths, d);
    gl.bindVertexArray(b.vao);
    gl.drawArrays(gl.LINE_STRIP, 0, count);
  }
  gl.bindVertexArray(null);
  drawMarks(w, h, ticks);
  lastFrame = performance.now();
}

// Ticks along the box's three edges from its lowest corner, at a round step.
function tickMarks() {
  const ticks = [];
  const size = [0, 1, 2].map((a) => meta.max[a] - meta.min[a]);
  const longest = Math.max(...size) || 1;
  for (let a = 0; a < 3; ++a) {
    if (!(size[a] > 0)) continue;
    const raw = size[a] / 5, p = Math.pow(10, Math.floor(Math.log10(raw)));
    const step = raw / p >= 5 ? 5 * p : raw / p >= 2 ? 2 * p : p;
    const first = Math.ceil(meta.min[a] / step) * step;
    for (let k = 0, v = first; v <= meta.max[a] && k < 20; ++k, v = first + k * step) {
      const from = meta.min.slice();
      from[a] = v;
      const to = from.slice();
      to[a === 0 ? 1 : 0] -= longest * 0.02;  // across the edge, out of the box
      ticks.push({axis: a, value: v, from, to});
    }
  }
  return ticks;
}

// A coordinate to the thousandth, as a record gives it; a point a hair
// below zero (the block's origin is a float) is no "-0.000".
function text(v) {
  if (!(Math.abs(v) < 1e9)) return v.toExponential(3);
  const t = v.toFixed(3);
  return t === "-0.000" ? "0.000" : t;
}

function drawMarks(w, h, ticks) {
  const g = marks.getContext("2d");
  g.clearRect(0, 0, w, h);
  g.font = "11px sans-serif";
  g.fillStyle = "#555";
  const names = ["X", "Y", "Z"];
  let last = [null, null, null];
  for (const t of ticks) {
    const [x, y] = onScreen(t.to, w, h);
    if (last[t.axis] && Math.hypot(x - last[t.axis][0], y - last[t.axis][1]) < 40) continue;
    last[t.axis] = [x, y];
    g.fillText(names[t.axis] + " " + (+t.value.toPrecision(6)), x + 3, y + 12);
  }
  g.strokeStyle = "#111";
  g.lineWidth = 1.5;
  const ring = (p) => { const [x, y] = onScreen(p, w, h); g.beginPath(); g.arc(x, y, 6, 0, 2 * Math.PI); g.stroke(); return [x, y]; };
  if (state.pointer) ring(state.pointer.point);
  const at = state.picked.map((p) => ring(p.point));
  if (at.length === 2) { g.beginPath(); g.moveTo(...at[0]); g.lineTo(...at[1]); g.stroke(); }
  if (state.play > 0 && state.play < meta.records) {
    const e = endOf(state.play);
    if (e) { g.strokeStyle = "#c00"; ring(pointOf(e[0], e[1])); }
  }
}

let queued = false;
function redraw() {
  if (queued) return;
  queued = true;
  requestAnimationFrame(() => { queued = false; draw(); });
}

// ---- Picking -------------------------------------------------------------
// The nearest vertex drawn within `reach` pixels of (px, py): its point
// and the record it ends or starts.
function pick(px, py, reach) {
  const [w, h] = size();
  let best = null, bestD = reach * reach;
  const r0 = state.rows[0], r1 = state.rows[1];
  for (const b of blocks) {
    if (b.firstRecord >= state.play) break;
    const ox = b.origin[0] - state.target[0], oy = b.origin[1] - state.target[1], oz = b.origin[2] - state.target[2];
    let record = b.firstRecord;
    for (let k = 1; k <= b.n; ++k) {
      const i = 4 * k;
      const jump = b.data[i + 3] & 1;
      if (!jump) ++record;
      if ((jump ? record + 1 : record) > state.play) break;
      const z = b.origin[2] + b.data[i + 2] * b.step;
      if (z < state.zlow - b.step || z > state.zhigh + b.step) continue;
      const x = ox + b.data[i] * b.step, y = oy + b.data[i + 1] * b.step, zz = oz + b.data[i + 2] * b.step;
      const sx = w / 2 + state.zoom * (r0[0] * x + r0[1] * y + r0[2] * zz) - px;
      const sy = h / 2 - state.zoom * (r1[0] * x + r1[1] * y + r1[2] * zz) - py;
      const d = sx * sx + sy * sy;
      if (d < bestD) { bestD = d; best = {point: pointOf(b, k), exact: exactIn(b), record: jump ? record + 1 : record, end: !jump}; }
    }
  }
  return best;
}

function describe(p) {
  return pointText(p.point, p.exact) + " " + (p.end ? "end" : "start") + " of record " + p.record;
}

// ---- Controls --------------------------------------------------------------
function setPlay(n) {
  state.play = Math.max(0, Math.min(meta.records, Math.round(n)));
  $("play").value = state.play;
  $("record").value = state.play;
  const e = state.play > 0 ? endOf(state.play) : null;
  $("recordtext").textContent = e
      ? "Record " + state.play + " (line " + (state.play + 1) + "): " + pointText(pointOf(e[0], e[1] - 1), exactIn(e[0])) +
        " to " + pointText(pointOf(e[0], e[1]), exactIn(e[0]))
      : "No record drawn";
  redraw();
}

function legend() {
  const l = $("legend");
  l.textContent = "";
  const add = (colour, label) => {
    const s = document.createElement("span");
    s.className = "sw";
    s.style.background = colour;
    l.appendChild(s);
    l.appendChild(document.createTextNode(label));
  };
  if (meta.records === 0) { l.textContent = "No depth: no LINE record"; return; }
  if (state.own) {
    const [a, b] = state.own;
    for (let k = 0; k < 8; ++k) add(scale8[k], "Z " + text(a + (b - a) * k / 8));
    add(meta.colours[meta.colours.length - 1], "above Z " + text(b));
    return;
  }
  if (meta.depths.length) meta.depths.forEach((d, k) => add(meta.colours[k], "Z " + text(d)));
  else for (let k = 0; k < meta.working; ++k) add(meta.colours[k], "Z " + text(k === 0 ? meta.low : meta.bodyLow + (meta.top - meta.bodyLow) * k / meta.working));
  if (meta.clearance) add(meta.colours[meta.working], "clearance: above Z " + text(meta.top));
}

function setView(name) {
  state.rows = presets[name].map((r) => r.slice());
  fit();
  redraw();
}

// Turns the part about the screen's up axis by `a` and its right axis by
// `b`: for positive angles its near side goes right and down, following a
// pointer dragged right and down.
function turn(a, b) {
  const rot = (rows, i, j, t) => {
    const c = Math.cos(t), s = Math.sin(t);
    const ri = rows[i].slice(), rj = rows[j].slice();
    for (let k = 0; k < 3; ++k) { rows[i][k] = c * ri[k] + s * rj[k]; rows[j][k] = -s * ri[k] + c * rj[k]; }
  };
  rot(state.rows, 0, 2, a);
  rot(state.rows, 1, 2, -b);
  redraw();
}
function pan(dx, dy) {
  for (let k = 0; k < 3; ++k) state.target[k] -= (state.rows[0][k] * dx - state.rows[1][k] * dy) / state.zoom;
  redraw();
}
function zoomAt(f, px, py) {
  const [w, h] = size();
  const dx = px - w / 2, dy = py - h / 2;
  pan(-dx, -dy);
  state.zoom *= f;
  pan(dx, dy);
}

function wire() {
  for (const b of document.querySelectorAll("[data-view]")) b.onclick = () => setView(b.dataset.view);
  $("fit").onclick = () => { fit(); redraw(); };
  $("play").max = meta.records;
  $("record").max = meta.records;
  $("play").oninput = () => setPlay(+$("play").value);
  $("record").onchange = () => setPlay(+$("record").value);
  $("start").onclick = () => setPlay(0);
  $("end").onclick = () => setPlay(meta.records);
  $("back1").onclick = () => setPlay(state.play - 1);
  $("on1").onclick = () => setPlay(state.play + 1);
  $("back100").onclick = () => setPlay(state.play - 100);
  $("on100").onclick = () => setPlay(state.play + 100);
  $("zlow").value = meta.min[2];
  $("zhigh").value = meta.max[2];
  const zrange = () => { state.zlow = +$("zlow").value; state.zhigh = +$("zhigh").value; redraw(); };
  $("zlow").onchange = $("zhigh").onchange = zrange;
  $("zall").onclick = () => { $("zlow").value = meta.min[2]; $("zhigh").value = meta.max[2]; zrange(); };
  $("clow").value = meta.low;
  $("chigh").value = meta.top;
  const colours = () => { state.own = [+$("clow").value, +$("chigh").value]; legend(); redraw(); };
  $("clow").onchange = $("chigh").onchange = colours;
  $("cdefault").onclick = () => { state.own = null; $("clow").value = meta.low; $("chigh").value = meta.top; legend(); redraw(); };

  // Mouse and touch: one pointer turns (or pans, with the right or middle
  // button or Shift), two pinch and pan; the wheel zooms to the pointer.
  const pointers = new Map();
  let moved = 0;
  const ratio = () => window.devicePixelRatio || 1;
  canvas.addEventListener("pointerdown", (e) => {
    canvas.setPointerCapture(e.pointerId);
    pointers.set(e.pointerId, [e.offsetX * ratio(), e.offsetY * ratio(), e.button, e.shiftKey]);
    moved = 0;
    canvas.focus();
  });
  canvas.addEventListener("pointermove", (e) => {
    const x = e.offsetX * ratio(), y = e.offsetY * ratio();
    if (!pointers.has(e.pointerId)) { hover(x, y); return; }
    const [px, py, button, shift] = pointers.get(e.pointerId);
    if (pointers.size === 2) {
      const [a, b] = [...pointers.values()];
      const before = Math.hypot(a[0] - b[0], a[1] - b[1]);
      pointers.set(e.pointerId, [x, y, button, shift]);
      const [c, d] = [...pointers.values()];
      const after = Math.hypot(c[0] - d[0], c[1] - d[1]);
      pan((x - px) / 2, (y - py) / 2);
      if (before > 0) zoomAt(after / before, (c[0] + d[0]) / 2, (c[1] + d[1]) / 2);
    } else {
      pointers.set(e.pointerId, [x, y, button, shift]);
      if (button === 1 || button === 2 || shift) pan(x - px, y - py);
      else turn((x - px) * 0.01, (y - py) * 0.01);
    }
    moved += Math.abs(x - px) + Math.abs(y - py);
    if (moved > 3) state.dragging = true;
  });
  const up = (e) => {
    const was = pointers.get(e.pointerId);
    pointers.delete(e.pointerId);
    if (pointers.size === 0) {
      if (!state.dragging && was) select(was[0], was[1]);
      state.dragging = false;
      redraw();
    }
  };
  canvas.addEventListener("pointerup", up);
  canvas.addEventListener("pointercancel", up);
  canvas.addEventListener("contextmenu", (e) => e.preventDefault());
  canvas.addEventListener("wheel", (e) => {
    e.preventDefault();
    zoomAt(Math.pow(1.0015, -e.deltaY), e.offsetX * ratio(), e.offsetY * ratio());
  }, {passive: false});
  canvas.addEventListener("keydown", (e) => {
    const step = 0.09, k = e.key;
    if (k === "ArrowLeft") e.shiftKey ? pan(20, 0) : turn(-step, 0);
    else if (k === "ArrowRight") e.shiftKey ? pan(-20, 0) : turn(step, 0);
    else if (k === "ArrowUp") e.shiftKey ? pan(0, 20) : turn(0, -step);
    else if (k === "ArrowDown") e.shiftKey ? pan(0, -20) : turn(0, step);
    else if (k === "+" || k === "=") zoomAt(1.25, ...size().map((v) => v / 2));
    else if (k === "-") zoomAt(0.8, ...size().map((v) => v / 2));
    else if (k === "1") setView("isometric");
    else if (k === "2") setView("top");
    else if (k === "3") setView("front");
    else if (k === "4") setView("side");
    else if (k === "0" || k === "Home") { fit(); redraw(); }
    else if (k === ".") setPlay(state.play + 1);
    else if (k === ",") setPlay(state.play - 1);
    else if (k === "PageUp") setPlay(state.play + 100);
    else if (k === "PageDown") setPlay(state.play - 100);
    else return;
    e.preventDefault();
  });
  window.addEventListener("resize", redraw);
}

let hoverTimer = null;
function hover(x, y) {
  if (hoverTimer) return;
  hoverTimer = setTimeout(() => {
    hoverTimer = null;
    const p = pick(x, y, 10);
    state.pointer = p;
    $("pointer").textContent = p ? "Vertex " + describe(p) : "\u00a0";
    redraw();
  }, 60);
}

function select(x, y) {
  const p = pick(x, y, 10);
  if (!p) return;
  if (state.picked.length === 2) state.picked = [];
  state.picked.push(p);
  if (state.picked.length === 2) {
    const [a, b] = state.picked.map((q) => q.point);
    const d = [0, 1, 2].map((k) => b[k] - a[k]);
    const near = state.picked.every((q) => q.exact) ? "" : "\u2248";
    $("measure").textContent = "Distance " + near + text(Math.hypot(...d)) + " (dX " + text(d[0]) + ", dY " + text(d[1]) +
        ", dZ " + text(d[2]) + ") from record " + state.picked[0].record + " to record " + state.picked[1].record;
  } else {
    $("measure").textContent = "From " + describe(p) + "; click a second vertex.";
  }
  redraw();
}

// ---- Start -----------------------------------------------------------------
// A test names settings after "#test=" (JSON): a preset view, the playback
// record, the Z range, canvas pixels to read back and one to pick at. The
// outcome is written as JSON into an element "report", with the view as it
// stands (its rows, target, zoom and playback record), so that a test can
// give the page real input and ask again by changing the "#test=" part: a
// new report then replaces the old one.
function runTest(settings) {
  if (settings.view) setView(settings.view);
  if ("play" in settings) setPlay(settings.play);
  if (settings.zrange) { state.zlow = settings.zrange[0]; state.zhigh = settings.zrange[1]; }
  draw();
  const [w, h] = size();
  // A full frame, timed to its end: reading a pixel waits for it.
  const t0 = performance.now(), one = new Uint8Array(4);
  for (let k = 0; k < 3; ++k) { draw(); gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, one); }
  const frame = (performance.now() - t0) / 3;
  const out = {
    vertices: totalVertices, records: totalRecords, blocks: blocks.length, width: w, height: h,
    requests: performance.getEntriesByType("resource").length, unpacked: unpacked, firstFrame: firstFrame, frame: frame,
    heap: performance.memory ? performance.memory.usedJSHeapSize : null,
  };
  out.pixels = (settings.probes || []).map(([x, y]) => {
    const p = new Uint8Array(4);
    gl.readPixels(Math.round(x), h - 1 - Math.round(y), 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, p);
    return Array.from(p);
  });
  if (settings.pick) {
    const p = pick(settings.pick[0], settings.pick[1], 10);
    out.pick = p ? {record: p.record, end: p.end, point: p.point} : null;
  }
  if (settings.play !== undefined) out.text = $("recordtext").textContent;
  out.view = {rows: state.rows, target: state.target, zoom: state.zoom, play: state.play};
  if ("id" in settings) out.id = settings.id;
  const old = $("report");
  if (old) old.remove();
  const r = document.createElement("pre");
  r.id = "report";
  r.textContent = JSON.stringify(out);
  document.body.appendChild(r);
  document.title = "tested";
}

let firstFrame = 0, unpacked = 0;
(async function start() {
  $("name").textContent = meta.name;
  $("count").textContent = meta.records + (meta.records === 1 ? " LINE record" : " LINE records");
  try {
    const texts = [...document.querySelectorAll("script.block")].map((e) => e.textContent);
    const unpacked = await Promise.all(texts.map(unpack));
    for (const bytes of unpacked) {
      const b = decode(bytes);
      b.firstRecord = totalRecords;
      totalRecords += b.records;
      totalVertices += b.n;
      upload(b);
      blocks.push(b);
    }
  } catch (e) {
    return fail("The page's drawing could not be unpacked: " + e.message);
  }
  wire();
  legend();
  fit();
  setPlay(meta.records);
  unpacked = performance.now();
  // The first frame as while dragging, at most a million segments, so that
  // the part shows at once; the whole drawing follows.
  state.dragging = true;
  draw();
  gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
  firstFrame = performance.now();
  state.dragging = false;
  if (totalVertices > 1e6) await new Promise((done) => setTimeout(done, 0));
  draw();
  const test = () => {
    const hash = decodeURIComponent(location.hash);
    if (hash.startsWith("#test=")) runTest(JSON.parse(hash.slice(6)));
  };
  window.addEventListener("hashchange", test);
  test();
})();
})();
