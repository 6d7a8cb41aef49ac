// The page's text: its head and controls, the drawing's figures, the
// blocks of vertices and the viewer's script.
#include "preview/html_page.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "preview/png_image.h"
#include "preview/svg_text.h"

namespace {

std::string hex(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(c));
  return buf;
}

// A number as the shortest text that reads back as the same value.
template <class T>
std::string exact(T v) {
  if (!std::isfinite(v)) return "0";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, static_cast<std::size_t>(r.ptr - buf));
}

// The page is read as windows-1252, so every character of its own text
// beyond ASCII is written as a character reference...
std::string html_ascii(std::string_view raw) {
  std::string out;
  for (const char32_t c : xml_characters(raw)) {
    if (c == '&' || c == '<' || c == '>' || c == '"' || c == '\'' || c >= 0x80) {
      out += "&#x" + hex(c) + ";";
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// ...or, inside a JSON string in a script element, as an escape, as are
// quotes, backslashes, control characters and "<", so that no "</script"
// can end the element early.
std::string json_text(std::string_view raw) {
  std::string out = "\"";
  const auto escape = [&](char32_t u) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(u));
    out += buf;
  };
  for (const char32_t c : xml_characters(raw)) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      escape(c);
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x10000) {
      escape(c);
    } else {
      escape(0xD800 + ((c - 0x10000) >> 10));
      escape(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out + "\"";
}

void put_u32(std::string& s, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) s += static_cast<char>((v >> (8 * k)) & 0xFF);
}

void put_f64(std::string& s, double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  for (int k = 0; k < 8; ++k) s += static_cast<char>((bits >> (8 * k)) & 0xFF);
}

constexpr const char* page_head = R"html(<!DOCTYPE html>
<html lang="en"><head><meta charset="windows-1252">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:; connect-src blob:">
<meta name="viewport" content="width=device-width, initial-scale=1">
)html";

constexpr const char* page_style = R"html(<style>
html,body{margin:0;height:100%;font:13px sans-serif;color:#222;background:#fff;overflow:hidden}
#view,#marks{position:absolute;left:0;top:0;width:100%;height:100%;touch-action:none}
#view{outline:none}
#marks{pointer-events:none}
#panel{position:absolute;left:8px;top:8px;background:rgba(255,255,255,.92);border:1px solid #bbb;padding:6px 8px;max-width:430px}
#panel button{font:12px sans-serif;padding:1px 6px}
#panel input[type=number]{width:7em}
#panel input.z{width:6em}
#play{width:100%}
#legend span.sw{display:inline-block;width:14px;height:10px;margin:0 3px 0 8px;vertical-align:middle}
#message{position:absolute;left:0;right:0;top:40%;text-align:center;font-size:16px;display:none;padding:20px}
.row{margin:3px 0}
</style>
)html";

constexpr const char* page_panel = R"html(<canvas id="view" tabindex="0"></canvas><canvas id="marks"></canvas>
<div id="panel">
<div class="row"><b id="name"></b> <span id="count"></span></div>
<div class="row">View <button data-view="isometric">Isometric</button><button data-view="top">Top</button><button data-view="front">Front</button><button data-view="side">Right side</button> <button id="fit">Fit</button></div>
<div class="row">Playback <button id="start">|&lt;</button><button id="back100">&minus;100</button><button id="back1">&minus;1</button><input id="record" type="number" min="0" step="1"><button id="on1">+1</button><button id="on100">+100</button><button id="end">&gt;|</button></div>
<div class="row"><input id="play" type="range" min="0" step="1"></div>
<div class="row" id="recordtext"></div>
<div class="row">Z range <input id="zlow" class="z" type="number" step="any"> to <input id="zhigh" class="z" type="number" step="any"> <button id="zall">All</button></div>
<div class="row">Colours over Z <input id="clow" class="z" type="number" step="any"> to <input id="chigh" class="z" type="number" step="any"> <button id="cdefault">Working range</button></div>
<div class="row" id="legend"></div>
<div class="row" id="pointer">&nbsp;</div>
<div class="row" id="measure">Click two vertices to measure between them.</div>
</div>
<div id="message"></div>
)html";

}  // namespace

void put_page_start(const page_header& h, drawing_file& out) {
  out.put(page_head);
  out.put("<title>");
  out.put(html_ascii(h.drawing_name));
  out.put("</title>\n");
  out.put(page_style);
  out.put("</head><body>\n");
  out.put(page_panel);
  const drawing_extents& e = h.extents;
  const depth_bands& b = h.bands;
  std::string meta = "<script type=\"application/json\" id=\"meta\">{\"name\":" + json_text(h.drawing_name);
  meta += ",\"records\":" + std::to_string(e.records);
  meta += ",\"min\":[" + exact(e.min_x) + "," + exact(e.min_y) + "," + exact(e.min_z) + "]";
  meta += ",\"max\":[" + exact(e.max_x) + "," + exact(e.max_y) + "," + exact(e.max_z) + "]";
  meta += ",\"low\":" + exact(static_cast<double>(b.low())) + ",\"top\":" + exact(b.top());
  meta += ",\"bodyLow\":" + exact(b.body_low());
  meta += ",\"working\":" + std::to_string(b.working());
  meta += std::string(",\"clearance\":") + (b.has_clearance() ? "true" : "false");
  meta += ",\"depths\":[";
  for (std::size_t k = 0; k < b.depths().size(); ++k) {
    if (k) meta += ',';
    meta += exact(b.depths()[k]);
  }
  meta += "],\"colours\":[";
  for (int k = 0; k <= b.working(); ++k) {
    if (k) meta += ',';
    meta += '"';
    meta += b.colour(k);
    meta += '"';
  }
  meta += "]}</script>\n";
  out.put(meta);
}

void put_page_end(drawing_file& out) {
  out.put("<script>\n");
  out.put(page_viewer_script);
  out.put("</script>\n</body></html>\n");
}

// A block's step follows its reach; with 16 bits, one whose reach grew a
// long way would lose the detail of what it holds. So a block ends before
// a record that would widen it more than this many times (past the reach
// of the finest step), and before a record that its step would shrink to
// less than a millionth of a step: the small parts of a drawing with huge
// extents keep blocks of their own, and so their detail.
constexpr double widest_growth = 64;
constexpr double finest_reach = 65.535;  // 65535 steps of a thousandth
constexpr double coarsest_record = 1e6;

void page_chunk::push(float x, float y, float z, std::uint16_t attribute) {
  xyz_.insert(xyz_.end(), {x, y, z});
  attributes_.push_back(attribute);
  const double p[3] = {x, y, z};
  for (std::size_t a = 0; a < 3; ++a) {
    low_[a] = attributes_.size() == 1 ? p[a] : std::min(low_[a], p[a]);
    high_[a] = attributes_.size() == 1 ? p[a] : std::max(high_[a], p[a]);
  }
}

bool page_chunk::apart(const line_segment& s) const {
  if (attributes_.empty()) return false;
  const double a[3] = {s.x1, s.y1, s.z1}, b[3] = {s.x2, s.y2, s.z2};
  double reach = 0, wider = 0, own = 0;
  for (std::size_t k = 0; k < 3; ++k) {
    reach = std::max(reach, high_[k] - low_[k]);
    wider = std::max(wider, std::max({high_[k], a[k], b[k]}) - std::min({low_[k], a[k], b[k]}));
    own = std::max(own, std::abs(b[k] - a[k]));
  }
  if (wider > widest_growth * std::max(reach, finest_reach)) return true;
  const double step = std::max(reach, finest_reach) / 65535;
  return step > coarsest_record * std::max(own, 0.001);
}

void page_chunk::take(const line_segment& s) {
  const bool continues = has_previous_ && s.x1 == px_ && s.y1 == py_ && s.z1 == pz_;
  const std::uint16_t code = s.colour == colour_code::even_line ? 2 : 0;
  if (attributes_.size() + (continues ? 1 : 2) > most_block_vertices || apart(s)) {
    end_block();
    // A record that goes on from the last one starts its block where the
    // last one ended, without a line to it.
    if (continues) push(px_, py_, pz_, 1);
  }
  if (!continues) push(s.x1, s.y1, s.z1, static_cast<std::uint16_t>(1 | code));
  push(s.x2, s.y2, s.z2, code);
  has_previous_ = true;
  px_ = s.x2;
  py_ = s.y2;
  pz_ = s.z2;
}

void page_chunk::end_of_chunk() { end_block(); }

std::string page_chunk::block_bytes(const std::vector<float>& xyz, const std::vector<std::uint16_t>& attributes) {
  const std::size_t n = attributes.size();
  double low[3], high[3];
  for (int a = 0; a < 3; ++a) low[a] = high[a] = n ? xyz[static_cast<std::size_t>(a)] : 0;
  for (std::size_t k = 0; k < n; ++k) {
    for (std::size_t a = 0; a < 3; ++a) {
      low[a] = std::min(low[a], static_cast<double>(xyz[3 * k + a]));
      high[a] = std::max(high[a], static_cast<double>(xyz[3 * k + a]));
    }
  }
  const double reach = std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2]});
  double step = 0.001;
  std::uint32_t fine = 1;  // thousandths a step, while that is a power of two up to most_fine
  while (reach / step > 65535) {
    step *= 2;
    fine *= 2;
  }
  if (fine > most_fine) fine = 0;
  std::uint32_t records = 0;
  for (const std::uint16_t a : attributes) records += (a & 1) == 0;
  std::string bytes;
  bytes.reserve(block_header_bytes + 11 * n);
  put_u32(bytes, block_magic);
  put_u32(bytes, static_cast<std::uint32_t>(n));
  put_u32(bytes, records);
  put_u32(bytes, fine > 1 ? fine : 0);
  // Where the block counts in thousandths, its origin is the thousandth
  // nearest its lowest corner, and each coordinate is counted from there
  // to its own nearest thousandth: a record's text read into a float comes
  // back as that text wherever a float is finer than a thousandth (within
  // 8,192 units of zero).
  double origin[3] = {low[0], low[1], low[2]};
  if (fine != 0) {
    for (double& o : origin) o = std::round(o * 1000) / 1000;
  }
  for (const double o : origin) put_f64(bytes, o);
  put_f64(bytes, step);
  // Each stream as differences modulo 2^16, its low bytes then its high;
  // then, where a step is several thousandths, the thousandths below each
  // coordinate's step, as differences modulo the step.
  std::vector<std::uint16_t> stream(n);
  std::vector<std::uint8_t> below(fine > 1 ? 3 * n : 0);
  for (std::size_t a = 0; a < 4; ++a) {
    std::uint16_t previous = 0;
    std::uint8_t previous_below = 0;
    for (std::size_t k = 0; k < n; ++k) {
      std::uint16_t v;
      if (a == 3) {
        v = attributes[k];
      } else if (fine != 0) {
        const double t = std::round(static_cast<double>(xyz[3 * k + a]) * 1000) - std::round(low[a] * 1000);
        const auto thousandths = static_cast<std::uint32_t>(std::clamp(t, 0.0, 65535.0 * fine + (fine - 1)));
        v = static_cast<std::uint16_t>(thousandths / fine);
        if (fine > 1) {
          const auto b = static_cast<std::uint8_t>(thousandths % fine);
          below[a * n + k] = static_cast<std::uint8_t>((b - previous_below) & (fine - 1));
          previous_below = b;
        }
      } else {
        const double q = std::round((static_cast<double>(xyz[3 * k + a]) - low[a]) / step);
        v = static_cast<std::uint16_t>(std::clamp(q, 0.0, 65535.0));
      }
      stream[k] = static_cast<std::uint16_t>(v - previous);
      previous = v;
    }
    for (std::size_t k = 0; k < n; ++k) bytes += static_cast<char>(stream[k] & 0xFF);
    for (std::size_t k = 0; k < n; ++k) bytes += static_cast<char>(stream[k] >> 8);
  }
  for (const std::uint8_t b : below) bytes += static_cast<char>(b);
  return bytes;
}

// Bytes as the text of an element of a page read as windows-1252, where
// every byte is one character: the four bytes that the page's parser would
// change or take as markup (NUL, CR, "<") and the escape itself are
// written as the escape and the byte plus 64.
std::string page_text_of(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 32);
  for (const char c : bytes) {
    if (c == '\0' || c == '\r' || c == '<' || c == page_text_escape) {
      text += page_text_escape;
      text += static_cast<char>(c + 64);
    } else {
      text += c;
    }
  }
  return text;
}

void page_chunk::end_block() {
  if (attributes_.empty()) return;
  const std::string bytes = block_bytes(xyz_, attributes_);
  // Filtered deflate: the planes' bytes are mostly Huffman-coded, with few
  // of the short matches that random coordinates make by chance (5 % less
  // on the dense program, the same size and time on a finishing pass).
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, 15, 8, Z_FILTERED) != Z_OK) throw std::bad_alloc();
  std::string deflated(deflateBound(&z, static_cast<uLong>(bytes.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(deflated.data());
  z.avail_out = static_cast<uInt>(deflated.size());
  const int done = deflate(&z, Z_FINISH);
  deflated.resize(z.total_out);
  deflateEnd(&z);
  if (done != Z_STREAM_END) throw std::bad_alloc();  // zlib fails only for want of memory here
  text_ += "<script type=\"text/plain\" class=\"block\">";
  text_ += page_text_of(deflated);
  text_ += "</script>\n";
  xyz_.clear();
  attributes_.clear();
}
