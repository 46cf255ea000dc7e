#include "engines/ast/source_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "text/utf8.hpp"

namespace nolvex::ast {
namespace {

// Up to this depth each level keeps its directory open and opens its entries
// relative to it. Deeper levels read their listing whole and close it at
// once, so a deep tree cannot run the process out of descriptors.
constexpr std::size_t kOpenLevels = 128;

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;

struct DirKey {
  dev_t dev;
  ino_t ino;
  friend bool operator==(const DirKey&, const DirKey&) = default;
};
struct DirKeyHash {
  std::size_t operator()(const DirKey& k) const {
    return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(k.ino) * 0x9E3779B97F4A7C15ULL ^
                                      static_cast<std::uint64_t>(k.dev));
  }
};

struct Entry {
  std::string name;
  unsigned char type;
};

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

struct Level {
  std::unique_ptr<DIR, DirCloser> dir;  // null once the listing is gathered
  std::vector<Entry> gathered;
  std::size_t next = 0;
  std::size_t raw_length = 0;    // of the walker's raw path at this level
  std::size_t shown_length = 0;  // of the walker's shown path
  DirKey key{};

  // The next entry, or false at the end or on a failed read.
  bool next_entry(Entry& out) {
    if (!dir) {
      if (next >= gathered.size()) return false;
      out = std::move(gathered[next++]);
      return true;
    }
    for (;;) {
      const dirent* e = ::readdir(dir.get());
      if (e == nullptr) return false;
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      out.name.assign(name);
      out.type = e->d_type;
      return true;
    }
  }
};

void append_joined(std::string& path, std::string_view name) {
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
}

bool open_dir_key(int fd, DirKey& key) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  key = {st.st_dev, st.st_ino};
  return true;
}

class Walker {
 public:
  Walker(const ExtensionSet& extensions, ScanContext& context, std::optional<std::string> root)
      : extensions_(extensions), context_(context), canonical_root_(std::move(root)) {}

  void run(int root_fd, std::string_view root) {
    raw_.assign(root);
    text::append_lossy_utf8(shown_, root);
    if (!push(root_fd)) return;
    while (!levels_.empty()) {
      Entry entry;
      if (levels_.back().next_entry(entry)) {
        visit(entry);
      } else {
        pop();
      }
    }
  }

 private:
  // Takes `fd` (an open directory) as the next level, unless the directory
  // is already on the current descent.
  bool push(int fd) {
    DirKey key;
    if (!open_dir_key(fd, key) || on_descent_.contains(key)) {
      ::close(fd);
      return false;
    }
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
      ::close(fd);
      return false;
    }
    Level level;
    level.dir.reset(d);
    level.key = key;
    level.raw_length = raw_.size();
    level.shown_length = shown_.size();
    if (levels_.size() >= kOpenLevels) {
      Entry e;
      while (level.next_entry(e)) level.gathered.push_back(std::move(e));
      level.dir.reset();
    }
    on_descent_.insert(key);
    levels_.push_back(std::move(level));
    return true;
  }

  void pop() {
    on_descent_.erase(levels_.back().key);
    levels_.pop_back();
    if (!levels_.empty()) restore();
  }

  void restore() {
    raw_.resize(levels_.back().raw_length);
    shown_.resize(levels_.back().shown_length);
  }

  // The directory to open an entry against, and the name to give: the open
  // level itself and the bare name, or the whole path for a gathered level.
  int at_fd() const {
    const Level& top = levels_.back();
    return top.dir ? ::dirfd(top.dir.get()) : AT_FDCWD;
  }

  void visit(const Entry& entry) {
    const bool open_level = levels_.back().dir != nullptr;
    const int fd = at_fd();
    const std::size_t raw_before = raw_.size();
    const std::size_t shown_before = shown_.size();
    append_joined(raw_, entry.name);
    const char* at_name = open_level ? entry.name.c_str() : raw_.c_str();

    unsigned char type = entry.type;
    struct stat st {};
    if (type == DT_UNKNOWN) {
      if (::fstatat(fd, at_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return restore_to(raw_before, shown_before);
      type = IFTODT(st.st_mode);
    }
    std::string target;  // canonical path of a followed link
    if (type == DT_LNK) {
      if (!inside_root(target) || ::stat(target.c_str(), &st) != 0) {
        return restore_to(raw_before, shown_before);
      }
      type = IFTODT(st.st_mode);
    }
    const bool link = !target.empty();

    if (type == DT_DIR) {
      if (!is_skipped_dir(entry.name)) {
        const int child = link ? ::open(target.c_str(), kDirFlags)
                               : ::openat(fd, at_name, kDirFlags | O_NOFOLLOW);
        if (child >= 0) {
          append_name_shown(entry.name);
          if (push(child)) return;  // the walk goes on inside it
        }
      }
    } else if (type == DT_REG) {
      std::string_view extension;
      if (file_extension(entry.name, extension) && extensions_.contains(extension)) {
        std::size_t length = 0;
        std::string& buffer = context_.buffer();
        const bool read = link ? read_regular_file(AT_FDCWD, target.c_str(), 0, buffer, length)
                               : read_regular_file(fd, at_name, O_NOFOLLOW, buffer, length);
        if (read) {
          append_name_shown(entry.name);
          scan_text_callsites(context_, std::string_view(buffer.data(), length), shown_);
        }
      }
    }
    restore_to(raw_before, shown_before);
  }

  void append_name_shown(std::string_view name) {
    if (shown_.empty() || shown_.back() != '/') shown_ += '/';
    text::append_lossy_utf8(shown_, name);
  }

  void restore_to(std::size_t raw_length, std::size_t shown_length) {
    raw_.resize(raw_length);
    shown_.resize(shown_length);
  }

  // Resolves the link at the raw path; true, with its canonical path, when
  // that lies inside the canonical root.
  bool inside_root(std::string& target) const {
    if (!canonical_root_) return false;
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(raw_.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) return false;
    const std::string_view path = resolved.get();
    const std::string& root = *canonical_root_;
    const bool inside = path == root || (path.starts_with(root) && path.size() > root.size() &&
                                         (root.back() == '/' || path[root.size()] == '/'));
    if (!inside) return false;
    target.assign(path);
    return true;
  }

  const ExtensionSet& extensions_;
  ScanContext& context_;
  std::optional<std::string> canonical_root_;
  std::vector<Level> levels_;
  std::unordered_set<DirKey, DirKeyHash> on_descent_;
  std::string raw_;    // the path as the kernel is given it
  std::string shown_;  // the same, lossily decoded, for the records
};

}  // namespace

bool is_skipped_dir(std::string_view name) {
  for (std::string_view skip : kSkipDirs) {
    if (name == skip) return true;
  }
  return false;
}

bool file_extension(std::string_view name, std::string_view& extension) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  extension = name.substr(dot + 1);
  return text::is_valid_utf8(extension);
}

void walk_source_tree(std::string_view dir, const ExtensionSet& extensions, ScanContext& context) {
  const std::string root(dir);
  if (root.find('\0') != std::string::npos) return;  // the kernel would see a shorter path
  const int fd = ::open(root.c_str(), kDirFlags);
  if (fd < 0) return;
  std::optional<std::string> canonical;
  if (std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(root.c_str(), nullptr),
                                                           &std::free);
      resolved) {
    canonical.emplace(resolved.get());
  }
  Walker(extensions, context, std::move(canonical)).run(fd, root);
}

CallsiteScan locate_callsites(std::string_view root, const records::ScanConfig& config) {
  CallsiteScan scan;
  ExtensionSet extensions;
  for (const std::string& e : config.extensions) extensions.insert(e);
  ScanContext context(config, scan);
  walk_source_tree(root, extensions, context);
  return scan;
}

std::string write_callsite_scan(const CallsiteScan& scan) { return records::write_text(scan); }

}  // namespace nolvex::ast
