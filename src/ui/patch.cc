/*
 * Builds a batch of page patches as one JSON text, appended piece by piece to a single string.
 * Each operation calls begin, which writes the opcode, then adds its arguments in the order the
 * page expects, then closes its array with end. The operation count tells begin whether to open
 * the batch, and take closes the batch and resets the writer for the next one. String arguments go
 * through append_json_string, which also serves js_literal.
 */
#include "ui/patch.h"

#include <array>

namespace kestrune::ui {

namespace {

// Bytes that may need an escape (0xE2 leads U+2028 and U+2029); every other
// byte is copied as it is, in runs, so large texts (image data URLs) cost a
// table look-up per byte.
constexpr std::array<bool, 256> kMayEscape = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  for (unsigned char c : {'"', '\\', '<', '>', '&'}) t[c] = true;
  t[0xE2] = true;
  return t;
}();

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  std::size_t run = 0;  // start of the pending run of plain bytes
  for (std::size_t i = 0; i < s.size(); ++i) {
    while (i < s.size() && !kMayEscape[static_cast<unsigned char>(s[i])]) ++i;
    if (i == s.size()) break;
    unsigned char c = static_cast<unsigned char>(s[i]);
    const char* esc = nullptr;
    char buf[7];
    if (c == '"') {
      esc = "\\\"";
    } else if (c == '\\') {
      esc = "\\\\";
    } else if (c == '\n') {
      esc = "\\n";
    } else if (c == '\r') {
      esc = "\\r";
    } else if (c == '\t') {
      esc = "\\t";
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      buf[0] = '\\';
      buf[1] = 'u';
      buf[2] = '0';
      buf[3] = '0';
      // The two hex digits are the high and low half of the byte: '<' is 0x3C, giving 3 and c.
      buf[4] = kHex[c >> 4];
      buf[5] = kHex[c & 15];
      buf[6] = 0;
      esc = buf;
    } else if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
      out.append(s.data() + run, i - run);
      out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      // Skips the two trailing bytes; the loop's own increment passes the last one. A sequence
      // starting at 5 leaves i at 7 and the next run at 8.
      i += 2;
      run = i + 1;
      continue;
    }
    // Still null for other characters led by 0xE2, such as an em dash, which simply stay in the
    // run.
    if (esc) {
      out.append(s.data() + run, i - run);
      out += esc;
      run = i + 1;
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

std::string js_literal(std::string_view s) {
  std::string out;
  append_json_string(out, s);
  return out;
}

// The first operation also opens the outer array, so create_element(2, "div", false) on an empty
// writer gives [[0,2,"div",0] and take adds the last bracket.
void PatchWriter::begin(Op op) {
  out_ += count_ == 0 ? "[[" : ",[";
  ++count_;
  num(static_cast<uint64_t>(op));
}

void PatchWriter::num(uint64_t v) {
  // Right after a bracket comes the opcode, which takes no comma. Needs begin to have run, since
  // back() on an empty string is undefined.
  if (out_.back() != '[') out_ += ',';
  char buf[24];
  int n = 0;
  // Digits come out lowest first and are written back in reverse: 305 is stored as 5, 0, 3.
  // Running the body once before the test makes 0 print as "0".
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  while (n) out_ += buf[--n];
}

void PatchWriter::str(std::string_view s) {
  out_ += ',';
  append_json_string(out_, s);
}

void PatchWriter::create_element(uint32_t id, std::string_view tag, bool svg) {
  begin(Op::kCreateElement);
  num(id);
  str(tag);
  num(svg ? 1 : 0);
  end();
}
void PatchWriter::create_text(uint32_t id, std::string_view text) {
  begin(Op::kCreateText);
  num(id);
  str(text);
  end();
}
void PatchWriter::set_attr(uint32_t id, std::string_view name, std::string_view value) {
  begin(Op::kSetAttr);
  num(id);
  str(name);
  str(value);
  end();
}
void PatchWriter::remove_attr(uint32_t id, std::string_view name) {
  begin(Op::kRemoveAttr);
  num(id);
  str(name);
  end();
}
void PatchWriter::set_prop_string(uint32_t id, std::string_view name, std::string_view value, uint64_t seq) {
  begin(Op::kSetProp);
  num(id);
  str(name);
  str(value);
  num(seq);
  end();
}
void PatchWriter::set_prop_bool(uint32_t id, std::string_view name, bool value, uint64_t seq) {
  begin(Op::kSetProp);
  num(id);
  str(name);
  // Written as a bare JSON literal, because str would quote it and the page would receive a
  // string.
  out_ += value ? ",true" : ",false";
  num(seq);
  end();
}
void PatchWriter::set_text(uint32_t id, std::string_view text) {
  begin(Op::kSetText);
  num(id);
  str(text);
  end();
}
void PatchWriter::insert(uint32_t parent, uint32_t id, uint32_t before) {
  begin(Op::kInsert);
  num(parent);
  num(id);
  num(before);
  end();
}
void PatchWriter::remove(uint32_t id) {
  begin(Op::kRemove);
  num(id);
  end();
}
void PatchWriter::set_html(uint32_t id, std::string_view html) {
  begin(Op::kSetHtml);
  num(id);
  str(html);
  end();
}
void PatchWriter::listen(uint32_t id, std::string_view type, int flags) {
  begin(Op::kListen);
  num(id);
  str(type);
  // Flags must not be negative: the cast would turn -1 into 18446744073709551615.
  num(static_cast<uint64_t>(flags));
  end();
}
void PatchWriter::unlisten(uint32_t id, std::string_view type) {
  begin(Op::kUnlisten);
  num(id);
  str(type);
  end();
}

std::string PatchWriter::take() {
  if (count_ == 0) return "[]";
  out_ += ']';
  std::string batch = std::move(out_);
  // A moved-from string has unspecified contents, and begin counts on an empty buffer when the
  // count is 0.
  out_.clear();
  count_ = 0;
  return batch;
}

}  // namespace kestrune::ui
