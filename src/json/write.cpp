#include "json/write.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "json/bytes.hpp"

namespace nolvex::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Decimal exponents written positionally; outside them, exponent form.
constexpr int kPositionalMin = -5;
constexpr int kPositionalMax = 15;

template <class Int>
void append_int(Int v, std::string& out) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void append_escape(unsigned char c, std::string& out) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    default: {
      const char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(u, 6);
    }
  }
}

void write_scalar(const Value& v, std::string& out) {
  switch (v.kind()) {
    case Kind::Null: out += "null"; break;
    case Kind::Bool: out += v.as_bool() ? "true" : "false"; break;
    case Kind::UInt: append_int(v.as_uint(), out); break;
    case Kind::Int: append_int(v.as_int(), out); break;
    case Kind::Float: append_float_text(v.as_float(), out); break;
    case Kind::String: write_string(v.as_string(), out); break;
    case Kind::Array:
    case Kind::Object: break;
  }
}

}  // namespace

void append_float_text(double value, std::string& out, bool plus_exponent) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Shortest round-trip digits in the form [-]d[.ddd]e(+|-)xx.
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const char* p = buf;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  char digits[24];
  int n = 0;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  ++p;  // 'e'
  const bool negative_exp = *p == '-';
  ++p;
  int e = 0;
  for (; p != r.ptr; ++p) e = e * 10 + (*p - '0');
  if (negative_exp) e = -e;

  if (e >= kPositionalMin && e <= kPositionalMax) {
    if (e < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-e - 1), '0');
      out.append(digits, static_cast<std::size_t>(n));
    } else {
      const int whole = e + 1;
      if (n <= whole) {
        out.append(digits, static_cast<std::size_t>(n));
        out.append(static_cast<std::size_t>(whole - n), '0');
        out += ".0";
      } else {
        out.append(digits, static_cast<std::size_t>(whole));
        out.push_back('.');
        out.append(digits + whole, static_cast<std::size_t>(n - whole));
      }
    }
    return;
  }
  out.push_back(digits[0]);
  if (n > 1) {
    out.push_back('.');
    out.append(digits + 1, static_cast<std::size_t>(n - 1));
  }
  out.push_back('e');
  if (e < 0) {
    out.push_back('-');
  } else if (plus_exponent) {
    out.push_back('+');
  }
  append_int(std::abs(e), out);
}

std::string float_text(double value) {
  std::string out;
  append_float_text(value, out);
  return out;
}

void write_string(std::string_view text, std::string& out) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const char* stop = detail::find_special(p, end);
  if (stop == end) {
    // Most strings need no escape: one sized write, quotes included, instead
    // of three appends that each check the capacity.
    const std::size_t at = out.size();
    const std::size_t len = text.size();
    out.resize_and_overwrite(at + len + 2, [&](char* buf, std::size_t) {
      buf[at] = '"';
      if (len != 0) std::memcpy(buf + at + 1, p, len);
      buf[at + len + 1] = '"';
      return at + len + 2;
    });
    return;
  }
  out.push_back('"');
  for (;;) {
    out.append(p, static_cast<std::size_t>(stop - p));
    if (stop == end) break;
    append_escape(static_cast<unsigned char>(*stop), out);
    p = stop + 1;
    stop = detail::find_special(p, end);
  }
  out.push_back('"');
}

namespace {

struct Open {
  const Value* container;
  std::size_t index;
};

// The open containers. The crushers write many small values one by one, and
// those nest a few levels at most: the first levels live here, so such a
// write allocates nothing for its stack, and only deep values reach the heap.
class OpenStack {
 public:
  bool empty() const { return size_ == 0; }
  Open& back() { return data_[size_ - 1]; }
  void pop_back() { --size_; }
  void push_back(Open o) {
    if (size_ == capacity_) grow();
    data_[size_++] = o;
  }

 private:
  void grow() {
    capacity_ *= 2;
    if (data_ == inline_) {
      heap_.assign(inline_, inline_ + size_);
    }
    heap_.resize(capacity_);
    data_ = heap_.data();
  }

  static constexpr std::size_t kInline = 32;
  Open inline_[kInline];
  std::vector<Open> heap_;
  Open* data_ = inline_;
  std::size_t size_ = 0;
  std::size_t capacity_ = kInline;
};

}  // namespace

void write_compact(const Value& value, std::string& out) {
  // The crushers write long series of numbers and strings one at a time.
  if (!value.is_array() && !value.is_object()) {
    write_scalar(value, out);
    return;
  }
  // An explicit stack of open containers: no recursion whatever the depth.
  OpenStack open;
  const Value* next = &value;
  for (;;) {
    if (next != nullptr) {
      const Value& v = *next;
      next = nullptr;
      if (v.is_array()) {
        const auto a = v.as_array();
        if (a.empty()) {
          out += "[]";
        } else {
          out.push_back('[');
          open.push_back({&v, 0});
          next = &a[0];
          continue;
        }
      } else if (v.is_object()) {
        const auto o = v.as_object();
        if (o.empty()) {
          out += "{}";
        } else {
          out.push_back('{');
          open.push_back({&v, 0});
          const Member& m = *o.begin();
          write_string(m.first, out);
          out.push_back(':');
          next = &m.second;
          continue;
        }
      } else {
        write_scalar(v, out);
      }
    }
    if (open.empty()) return;
    Open& top = open.back();
    ++top.index;
    if (top.container->is_array()) {
      const auto a = top.container->as_array();
      if (top.index < a.size()) {
        out.push_back(',');
        next = &a[top.index];
      } else {
        out.push_back(']');
        open.pop_back();
      }
    } else {
      const auto ms = top.container->as_object().members();
      if (top.index < ms.size()) {
        out.push_back(',');
        write_string(ms[top.index].first, out);
        out.push_back(':');
        next = &ms[top.index].second;
      } else {
        out.push_back('}');
        open.pop_back();
      }
    }
  }
}

std::string write_compact(const Value& value) {
  std::string out;
  write_compact(value, out);
  return out;
}

}  // namespace nolvex::json
