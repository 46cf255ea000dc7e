#include "engines/graph/root_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "text/utf8.hpp"

namespace nolvex::graph {

namespace {

// Closes the descriptor on every way out.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

std::string os_error(int err) { return std::strerror(err); }

std::optional<std::string> canonical_path(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

bool lies_inside(std::string_view path, std::string_view root) {
  return path == root || (path.starts_with(root) && path.size() > root.size() &&
                          (root.back() == '/' || path[root.size()] == '/'));
}

}  // namespace

std::string join_root(std::string_view root, std::string_view name) {
  std::string out(root);
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

bool path_exists(const std::string& path) {
  // The system would read such a path only up to its NUL: another file.
  if (path.find('\0') != std::string::npos) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::expected<std::string, std::string> read_regular_text(std::string_view root, const std::string& path) {
  if (path.find('\0') != std::string::npos || root.find('\0') != std::string_view::npos) {
    return std::unexpected(std::string("path contains a NUL byte"));
  }
  // A manifest that is a link may lead anywhere (/etc/passwd, a device, the
  // home directory): only a file whose canonical path stays inside the
  // canonical root is opened, and then by that path, links no more followed.
  const std::optional<std::string> real_path = canonical_path(path);
  if (!real_path) return std::unexpected(os_error(errno));
  const std::optional<std::string> real_root = canonical_path(root.empty() ? std::string(".") : std::string(root));
  if (!real_root) return std::unexpected(os_error(errno));
  if (!lies_inside(*real_path, *real_root)) return std::unexpected(std::string("outside the repository root"));
  Descriptor file{::open(real_path->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW)};
  if (file.fd < 0) return std::unexpected(os_error(errno));
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return std::unexpected(os_error(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
  std::string text;
  // The size is a guess: the file may change while it is read.
  text.resize(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096);
  std::size_t used = 0;
  for (;;) {
    if (used == text.size()) text.resize(text.size() * 2);
    const ssize_t got = ::read(file.fd, text.data() + used, text.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  text.resize(used);
  if (!text::is_valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

std::string debug_quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u{";
          if (c >= 0x10) out += kHex[c >> 4];
          out += kHex[c & 0xF];
          out += '}';
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace nolvex::graph
