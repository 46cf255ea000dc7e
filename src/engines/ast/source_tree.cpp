#include "engines/ast/source_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "text/utf8.hpp"

namespace nolvex::ast {
namespace {

// Up to this depth each level keeps its listing open and reads it as the walk
// goes. Deeper levels read their listing whole and keep their descriptor only
// while they are the deepest level, so a deep tree cannot run the process out
// of descriptors; each is opened again from its child's ".." on the way back.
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

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) reset(std::exchange(o.fd_, -1));
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

[[nodiscard]] bool dir_key_of(int fd, DirKey& key) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  key = {st.st_dev, st.st_ino};
  return true;
}

struct Level {
  std::unique_ptr<DIR, DirCloser> dir;  // the listing of an open level
  Fd fd;                                // a deep level's own descriptor, while it is the deepest
  std::vector<Entry> gathered;          // a deep level's listing, read whole
  std::size_t next = 0;
  std::size_t shown_length = 0;  // of the walker's shown path, this level's own
  std::size_t canon_length = 0;  // of the walker's canonical path
  bool through_link = false;
  std::string outer_canon;  // through a link: the canonical path of the level above
  DirKey key{};

  int descriptor() const { return dir ? ::dirfd(dir.get()) : fd.get(); }

  // The next entry, or false at the end or on a failed read.
  bool next_entry(Entry& out) {
    if (!dir) {
      if (next >= gathered.size() || fd.get() < 0) return false;
      out = std::move(gathered[next++]);
      return true;
    }
    return read_entry(dir.get(), out);
  }

  static bool read_entry(DIR* d, Entry& out) {
    for (;;) {
      const dirent* e = ::readdir(d);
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

// What a link leads to, found once per link and walk: the same link met again
// through another path leads to the same place.
struct LinkTarget {
  bool followed = false;  // it resolves inside the canonical root and has a status
  unsigned char type = DT_UNKNOWN;
  DirKey key{};
  std::string canonical;
};

class Walker {
 public:
  Walker(const ExtensionSet& extensions, ScanContext& context, std::optional<std::string> root)
      : extensions_(extensions), context_(context), canonical_root_(std::move(root)) {}

  void run(int root_fd, std::string_view root) {
    text::append_lossy_utf8(shown_, root);
    if (canonical_root_) canon_ = *canonical_root_;
    if (!push(Fd(root_fd), root, nullptr)) return;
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
  // Takes `fd` (an open directory, reached by the entry `name`, through the
  // link `link` when not null) as the next level, unless the directory is
  // already on the current descent.
  bool push(Fd fd, std::string_view name, const LinkTarget* link) {
    Level level;
    if (!dir_key_of(fd.get(), level.key) || on_descent_.contains(level.key)) return false;
    if (levels_.size() < kOpenLevels) {
      DIR* d = ::fdopendir(fd.get());
      if (d == nullptr) return false;
      level.dir.reset(d);
      static_cast<void>(fd.release());  // the listing owns it now
    } else {
      // The listing gets a descriptor of its own, closed once it is read, so
      // that the level's own can be closed and opened again on its own.
      const int copy = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
      if (copy < 0) return false;
      DIR* d = ::fdopendir(copy);
      if (d == nullptr) {
        ::close(copy);
        return false;
      }
      Entry e;
      while (Level::read_entry(d, e)) level.gathered.push_back(std::move(e));
      ::closedir(d);
      level.fd = std::move(fd);
    }
    if (!levels_.empty()) {
      append_shown(name);
      Level& parent = levels_.back();
      if (!parent.dir) parent.fd.reset();  // opened again from this level's ".."
      if (link != nullptr) {
        level.through_link = true;
        level.outer_canon = std::exchange(canon_, link->canonical);
      } else if (!canon_.empty()) {
        append_joined(canon_, name);
      }
    }
    level.shown_length = shown_.size();
    level.canon_length = canon_.size();
    on_descent_.insert(level.key);
    levels_.push_back(std::move(level));
    return true;
  }

  void pop() {
    Level child = std::move(levels_.back());
    levels_.pop_back();
    on_descent_.erase(child.key);
    if (child.through_link) canon_ = std::move(child.outer_canon);
    if (levels_.empty()) return;
    Level& parent = levels_.back();
    shown_.resize(parent.shown_length);
    canon_.resize(parent.canon_length);
    if (!parent.dir && parent.fd.get() < 0) reopen(child.descriptor());
  }

  // Opens the deepest level again after its child is done: through the
  // child's "..", else (the child was reached through a link) by its
  // canonical path, each time only under the identity it had. A level that
  // cannot be found again (it was moved away) ends there, as a listing that
  // fails part-way does.
  void reopen(int child_fd) {
    Level& level = levels_.back();
    const auto take = [&](int fd) {
      Fd candidate(fd);
      DirKey key;
      if (candidate.get() < 0 || !dir_key_of(candidate.get(), key) || !(key == level.key)) return false;
      level.fd = std::move(candidate);
      return true;
    };
    if (child_fd >= 0 && take(::openat(child_fd, "..", kDirFlags))) return;
    if (!canon_.empty() && canon_.size() < PATH_MAX) static_cast<void>(take(::open(canon_.c_str(), kDirFlags)));
  }

  void visit(const Entry& entry) {
    const int fd = levels_.back().descriptor();
    const char* name = entry.name.c_str();
    unsigned char type = entry.type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
      type = IFTODT(st.st_mode);
    }
    const LinkTarget* link = nullptr;
    if (type == DT_LNK) {
      link = follow(entry.name);
      if (link == nullptr) return;
      type = link->type;
    }

    if (type == DT_DIR) {
      if (is_skipped_dir(entry.name)) return;
      if (link != nullptr && on_descent_.contains(link->key)) return;  // a cycle: not opened at all
      Fd child(link != nullptr ? ::open(link->canonical.c_str(), kDirFlags)
                               : ::openat(fd, name, kDirFlags | O_NOFOLLOW));
      if (child.get() >= 0) static_cast<void>(push(std::move(child), entry.name, link));
    } else if (type == DT_REG) {
      std::string_view extension;
      if (!file_extension(entry.name, extension) || !extensions_.contains(extension)) return;
      std::size_t length = 0;
      std::string& buffer = context_.buffer();
      const bool read = link != nullptr
                            ? read_regular_file(AT_FDCWD, link->canonical.c_str(), 0, buffer, length)
                            : read_regular_file(fd, name, O_NOFOLLOW, buffer, length);
      if (!read) return;
      const std::size_t shown_before = shown_.size();
      append_shown(entry.name);
      scan_text_callsites(context_, std::string_view(buffer.data(), length), shown_);
      shown_.resize(shown_before);
    }
  }

  void append_shown(std::string_view name) {
    if (shown_.empty() || shown_.back() != '/') shown_ += '/';
    text::append_lossy_utf8(shown_, name);
  }

  // The link `name` of the deepest level, when it resolves inside the
  // canonical root; null otherwise. Resolved from the level's canonical path,
  // so the links taken to reach the level do not count against the limits on
  // links and length of one path.
  const LinkTarget* follow(const std::string& name) {
    const DirKey& dir = levels_.back().key;
    link_key_.assign(reinterpret_cast<const char*>(&dir.dev), sizeof dir.dev);
    link_key_.append(reinterpret_cast<const char*>(&dir.ino), sizeof dir.ino);
    link_key_ += name;
    auto found = links_.find(link_key_);
    if (found == links_.end()) found = links_.emplace(link_key_, resolve(name)).first;
    return found->second.followed ? &found->second : nullptr;
  }

  LinkTarget resolve(const std::string& name) const {
    LinkTarget target;
    if (!canonical_root_ || canon_.empty()) return target;
    std::string path = canon_;
    append_joined(path, name);
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return target;
    const std::string_view real = resolved.get();
    const std::string& root = *canonical_root_;
    const bool inside = real == root || (real.starts_with(root) && real.size() > root.size() &&
                                         (root.back() == '/' || real[root.size()] == '/'));
    struct stat st {};
    if (!inside || ::stat(resolved.get(), &st) != 0) return target;
    target.followed = true;
    target.type = IFTODT(st.st_mode);
    target.key = {st.st_dev, st.st_ino};
    target.canonical.assign(real);
    return target;
  }

  const ExtensionSet& extensions_;
  ScanContext& context_;
  std::optional<std::string> canonical_root_;
  std::vector<Level> levels_;
  std::unordered_set<DirKey, DirKeyHash> on_descent_;
  std::unordered_map<std::string, LinkTarget> links_;  // by the directory's identity and the name
  std::string link_key_;
  std::string shown_;  // the path of the deepest level, lossily decoded, for the records
  std::string canon_;  // its canonical path, when the root has one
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
