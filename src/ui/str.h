// Str: the compact immutable text of the element tree. A string literal is
// kept by pointer (class names and tags are literals almost everywhere, so a
// rendered tree does not copy them); anything else is copied once into an
// owned buffer. Pass only true literals (or static arrays) as char arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace kestrune::ui {

class Str {
 public:
  Str() = default;
  template <std::size_t N>
  Str(const char (&literal)[N]) : p_(literal), n_(static_cast<uint32_t>(N - 1)) {}  // NOLINT
  // A plain pointer may point into a temporary buffer: copied. (A ternary of
  // literals is such a pointer too.)
  template <class T, std::enable_if_t<std::is_same_v<T, const char*> || std::is_same_v<T, char*>, int> = 0>
  Str(T s) {  // NOLINT
    if (s) assign(std::string_view(s));
  }
  Str(std::string_view s) { assign(s); }    // NOLINT
  Str(const std::string& s) { assign(s); }  // NOLINT
  static Str literal(std::string_view s) {
    Str out;
    out.p_ = s.data();
    out.n_ = static_cast<uint32_t>(s.size());
    return out;
  }

  Str(const Str& o) {
    if (o.owned_) {
      assign(o.view());
    } else {
      p_ = o.p_;
      n_ = o.n_;
    }
  }
  Str(Str&& o) noexcept : p_(o.p_), n_(o.n_), owned_(o.owned_) {
    o.p_ = "";
    o.n_ = 0;
    o.owned_ = false;
  }
  Str& operator=(Str o) noexcept {
    swap(o);
    return *this;
  }
  ~Str() {
    if (owned_) delete[] p_;
  }

  void swap(Str& o) noexcept {
    std::swap(p_, o.p_);
    std::swap(n_, o.n_);
    std::swap(owned_, o.owned_);
  }

  std::string_view view() const { return {p_, n_}; }
  operator std::string_view() const { return view(); }  // NOLINT
  std::string str() const { return std::string(view()); }
  const char* data() const { return p_; }
  std::size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  // Heap bytes this text holds (0 for a literal).
  std::size_t heap_bytes() const { return owned_ ? n_ + 1 : 0; }
  bool owned() const { return owned_; }

  // For compact containers that keep a text's parts in fields of their own
  // (see Attr, NodeList): release hands the buffer over, adopt takes it back.
  struct Parts {
    const char* data;
    uint32_t size;
    bool owned;
  };
  Parts release() && noexcept {
    Parts out{p_, n_, owned_};
    p_ = "";
    n_ = 0;
    owned_ = false;
    return out;
  }
  static Str adopt(Parts parts) noexcept {
    Str out;
    out.p_ = parts.data;
    out.n_ = parts.size;
    out.owned_ = parts.owned;
    return out;
  }
  // A copy of released parts: owned text is copied, a literal is shared.
  static Str copy_of(Parts parts) {
    if (!parts.owned) return literal(std::string_view(parts.data, parts.size));
    return Str(std::string_view(parts.data, parts.size));
  }

  friend bool operator==(const Str& a, const Str& b) {
    return a.n_ == b.n_ && (a.p_ == b.p_ || std::memcmp(a.p_, b.p_, a.n_) == 0);
  }
  friend bool operator==(const Str& a, std::string_view b) { return a.view() == b; }
  template <std::size_t N>
  friend bool operator==(const Str& a, const char (&b)[N]) {
    return a.view() == std::string_view(b, N - 1);
  }

 private:
  void assign(std::string_view s) {
    if (s.empty()) return;
    char* buf = new char[s.size() + 1];
    std::memcpy(buf, s.data(), s.size());
    buf[s.size()] = '\0';
    p_ = buf;
    n_ = static_cast<uint32_t>(s.size());
    owned_ = true;
  }

  const char* p_ = "";
  uint32_t n_ = 0;
  bool owned_ = false;
};

}  // namespace kestrune::ui
