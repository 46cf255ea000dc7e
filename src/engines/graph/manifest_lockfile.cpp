/*
 * Implements the readers behind RootManifests. The root's package manager is chosen by probing for
 * files in a fixed order. The manifest is read, and for the three JSON managers it is parsed once.
 * The lock file named by the manager's enum value is read, and for npm only it is parsed once.
 * Each package query first takes the declared version from the manifest, then looks for an exact
 * version with the reader for that lock format, falling back to the declared version less its
 * range prefix. Lock formats other than package-lock.json are scanned line by line with prefix
 * matching.
 */
#include "engines/graph/manifest_lockfile.hpp"

#include <utility>
#include <vector>

#include "engines/graph/root_file.hpp"
#include "text/lines.hpp"
#include "text/unicode.hpp"

namespace nolvex::graph {

namespace {

using json::Value;
using Parsed = std::expected<Value, json::ReadError>;

// Prefixes failures where the code refuses to guess. Parse and read failures have their own
// wording without it.
constexpr std::string_view kFailClosed = "FAIL_CLOSED: ";

using Lines = text::EndedLineCursor;

// Strips every double quote at both ends, not just one pair, and leaves single quotes in place.
std::string_view strip_double_quotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}

bool is_quote(char c) { return c == '"' || c == '\''; }

std::string_view strip_quotes(std::string_view s) {
  while (!s.empty() && is_quote(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_quote(s.back())) s.remove_suffix(1);
  return s;
}

std::string concat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out += p;
  return out;
}

std::string not_resolved(std::string_view package, std::string_view lock_name) {
  return concat({kFailClosed, "Could not resolve exact version for '", package, "' in ", lock_name});
}

// ---- package.json and package-lock.json, parsed as JSON

const Value* member(const Value& v, std::string_view key) {
  return v.is_object() ? v.as_object().find(key) : nullptr;
}

// The string under group[package], when group is an object holding one.
std::optional<std::string_view> string_in_group(const Value& doc, std::string_view group,
                                                std::string_view package) {
  const Value* g = member(doc, group);
  if (g == nullptr) return std::nullopt;
  const Value* v = member(*g, package);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->as_string();
}

// dependencies is searched before devDependencies, so a package listed in both yields its
// dependencies version. A value that is not a string counts as absent.
std::expected<std::string, std::string> declared_in_package_json(const Parsed& doc,
                                                                 std::string_view package) {
  if (!doc) return std::unexpected("Failed to parse package.json: " + doc.error().text());
  for (std::string_view group : {"dependencies", "devDependencies"}) {
    if (auto v = string_in_group(*doc, group, package)) return std::string(*v);
  }
  return std::unexpected(
      concat({kFailClosed, "Dependency '", package, "' not found in package.json manifest"}));
}

// Looks under packages["node_modules/<package>"], then under dependencies[package]. An entry
// without a string version falls through to the next place.
std::expected<std::string, std::string> locked_in_package_lock(const Parsed& doc,
                                                               std::string_view package) {
  if (!doc) return std::unexpected("Failed to parse package-lock.json: " + doc.error().text());
  auto version_of = [](const Value* entry) -> const Value* {
    const Value* v = entry != nullptr ? member(*entry, "version") : nullptr;
    return v != nullptr && v->is_string() ? v : nullptr;
  };
  if (const Value* packages = member(*doc, "packages"); packages != nullptr && packages->is_object()) {
    const std::string key = concat({"node_modules/", package});
    if (const Value* v = version_of(member(*packages, key))) return std::string(v->as_string());
  }
  if (const Value* deps = member(*doc, "dependencies"); deps != nullptr && deps->is_object()) {
    if (const Value* v = version_of(member(*deps, package))) return std::string(v->as_string());
  }
  return std::unexpected(not_resolved(package, kLockfileNames[0]));
}

// ---- Cargo.toml

// The quoted string at the start of `value` (which begins with '"'), up to
// its closing quote; nullopt when it is not closed.
std::optional<std::string_view> leading_quoted(std::string_view value) {
  const std::size_t close = value.find('"', 1);
  if (close == std::string_view::npos) return std::nullopt;
  return value.substr(1, close - 1);
}

// The quoted value of the key `version` inside an inline table
// `{ version = "1.0", ... }`; nullopt when the table has none.
std::optional<std::string_view> inline_table_version(std::string_view table) {
  // A hit counts only at the start or after '{', ',', space or tab. In '{ dversion = "0", version
  // = "1.2" }' the first hit is skipped and the second gives 1.2. A hit not followed by '=' and an
  // opening quote is passed over, and the search resumes one character on.
  constexpr std::string_view kKey = "version";
  for (std::size_t at = table.find(kKey); at != std::string_view::npos; at = table.find(kKey, at + 1)) {
    const char before = at > 0 ? table[at - 1] : '{';
    if (before != '{' && before != ',' && before != ' ' && before != '\t') continue;
    std::string_view rest = text::trim_start(table.substr(at + kKey.size()));
    if (rest.empty() || rest.front() != '=') continue;
    rest = text::trim_start(rest.substr(1));
    if (rest.empty() || rest.front() != '"') continue;
    if (auto q = leading_quoted(rest)) return q;
  }
  return std::nullopt;
}

std::expected<std::string, std::string> declared_in_cargo_toml(std::string_view manifest,
                                                               std::string_view package) {
  // Matches trimmed lines that start with '<package> ='. So for package foo, a line 'foo_bar ='
  // does not match. The section a line sits in is not checked, and the first matching line
  // anywhere decides.
  const std::string head = concat({package, " ="});
  Lines lines(manifest);
  while (auto line = lines.next()) {
    const std::string_view t = text::trim(*line);
    if (!t.starts_with(head)) continue;
    // Cuts after the first '=', the one in the head. 'foo = "=0.25.4" # pin' gives value
    // '"=0.25.4" # pin', and the quoted branch returns =0.25.4.
    const std::string_view after = t.substr(t.find('=') + 1);
    const std::string_view value = text::trim(after);
    // A quoted version is taken whole: an '=' inside it ("=0.25.4") and a
    // trailing comment after its closing quote are not part of it.
    if (!value.empty() && value.front() == '"') {
      if (auto q = leading_quoted(value)) return std::string(*q);
    }
    if (!value.empty() && value.front() == '{') {
      if (auto v = inline_table_version(value)) return std::string(*v);
    }
    // Handles unquoted values and a quote or table that yielded nothing. It takes the text before
    // a second '=', trimmed and stripped of double quotes, so 'foo = 1.0' gives 1.0. The first
    // matching line returns here even if the result is empty.
    const std::size_t second = after.find('=');
    return std::string(strip_double_quotes(text::trim(after.substr(0, second))));
  }
  return std::unexpected(concat({"Dependency ", package, " not found in Cargo.toml"}));
}

// ---- yarn.lock, Cargo.lock, pnpm-lock.yaml: line by line

std::expected<std::string, std::string> locked_in_yarn_lock(std::string_view lock, std::string_view package) {
  // An entry opens at a trimmed line that starts with '<package>@', bare or after a double quote,
  // and ends in ':', as 'foo@^1, foo@^2:' does. The first version line after it returns its second
  // whitespace piece without quotes: 'version "4.17.21"' gives 4.17.21. The entry stays open until
  // a blank line.
  const std::string quoted_head = concat({"\"", package, "@"});
  const std::string plain_head = concat({package, "@"});
  bool in_entry = false;
  Lines lines(lock);
  while (auto line = lines.next()) {
    const std::string_view t = text::trim(*line);
    if ((t.starts_with(quoted_head) || t.starts_with(plain_head)) && t.ends_with(':')) {
      in_entry = true;
      continue;
    }
    if (!in_entry) continue;
    if (t.starts_with("version ") || t.starts_with("version:")) {
      const auto pieces = text::split_whitespace(t);
      if (pieces.size() >= 2) return std::string(strip_quotes(pieces[1]));
    }
    in_entry = !t.empty();
  }
  return std::unexpected(not_resolved(package, kLockfileNames[2]));
}

std::expected<std::string, std::string> locked_in_cargo_lock(std::string_view lock, std::string_view package) {
  // Each '[[package]]' line resets the match. So only a version line after this package's exact
  // name line, and before the next package block, counts.
  const std::string name_line = concat({"name = \"", package, "\""});
  constexpr std::string_view kVersion = "version = ";
  bool matched = false;
  Lines lines(lock);
  while (auto line = lines.next()) {
    const std::string_view t = text::trim(*line);
    if (t == "[[package]]") {
      matched = false;
    } else if (t == name_line) {
      matched = true;
    } else if (matched && t.starts_with(kVersion)) {
      return std::string(strip_double_quotes(text::trim(t.substr(kVersion.size()))));
    }
  }
  return std::unexpected(not_resolved(package, kLockfileNames[3]));
}

// The piece before the first '(', of that the piece before the first '_',
// trimmed: a pnpm version less its peer suffixes.
std::string_view pnpm_cut(std::string_view s) {
  s = s.substr(0, s.find('('));
  s = s.substr(0, s.find('_'));
  return text::trim(s);
}

bool starts_with_ascii_digit(std::string_view s) { return !s.empty() && s.front() >= '0' && s.front() <= '9'; }

std::expected<std::string, std::string> locked_in_pnpm_lock(std::string_view lock, std::string_view package) {
  const std::string slash_key = concat({"/", package, "@"});
  const std::string quoted_key = concat({"'", package, "@"});
  const std::string plain_key = concat({package, ":"});
  const std::string quoted_block = concat({"'", package, "':"});

  // Keys that name the package with its version, or a plain key with a version.
  Lines first(lock);
  while (auto line = first.next()) {
    const std::string_view t = text::trim(*line);
    std::string_view rest;
    bool keyed = false;
    if (t.starts_with(slash_key)) {
      rest = t.substr(slash_key.size());
      keyed = true;
    } else if (t.starts_with(quoted_key)) {
      rest = t.substr(quoted_key.size());
      keyed = true;
    }
    if (keyed) {
      while (!rest.empty() && rest.back() == ':') rest.remove_suffix(1);
      const std::string_view version = pnpm_cut(strip_quotes(rest));
      if (!version.empty()) return std::string(version);
    }
    if (t.starts_with(plain_key)) {
      const std::string_view value = strip_quotes(text::trim(t.substr(plain_key.size())));
      // A version with peers, "14.1.0(typescript@5.3.3)", is cut like a key's.
      if (starts_with_ascii_digit(value)) return std::string(pnpm_cut(value));
    }
  }

  // A block under the package's key with a "version:" line (importers).
  bool in_block = false;
  Lines second(lock);
  while (auto line = second.next()) {
    const std::string_view t = text::trim(*line);
    if (t.starts_with(plain_key) || t.starts_with(quoted_block)) {
      in_block = true;
      continue;
    }
    if (!in_block) continue;
    if (t.starts_with("version:")) {
      return std::string(pnpm_cut(strip_quotes(text::trim(t.substr(8)))));
    }
    // Uses the raw line, not the trimmed one. The block stays open while lines are indented by a
    // space or tab, and an empty or unindented line closes it, though a later key line can reopen
    // it.
    in_block = !line->empty() && (line->front() == ' ' || line->front() == '\t');
  }
  return std::unexpected(not_resolved(package, kLockfileNames[1]));
}

// An npm lock is parsed again on each call here. RootManifests avoids that by keeping the parse in
// lock_json_.
std::expected<std::string, std::string> locked_in_text(std::string_view lock, PackageManager manager,
                                                       std::string_view package) {
  switch (manager) {
    case PackageManager::Pnpm: return locked_in_pnpm_lock(lock, package);
    case PackageManager::Yarn: return locked_in_yarn_lock(lock, package);
    case PackageManager::Cargo: return locked_in_cargo_lock(lock, package);
    case PackageManager::Npm: break;
  }
  return locked_in_package_lock(json::parse(lock), package);
}

bool reads_json_manifest(PackageManager manager) { return manager != PackageManager::Cargo; }

}  // namespace

std::string_view as_str(PackageManager manager) {
  static constexpr std::array<std::string_view, 4> kNames = {"npm", "pnpm", "yarn", "cargo"};
  return kNames[static_cast<std::size_t>(manager)];
}

std::string_view manifest_name(PackageManager manager) {
  return manager == PackageManager::Cargo ? "Cargo.toml" : "package.json";
}

std::expected<PackageManager, std::string> detect_package_manager(std::string_view repo_root) {
  // Probes in this order, and the first file that exists wins. With both pnpm-lock.yaml and
  // package-lock.json present, pnpm is chosen. A root with only package.json is npm, and one with
  // only Cargo.toml is not detected.
  static constexpr std::pair<std::string_view, PackageManager> kProbes[] = {
      {"pnpm-lock.yaml", PackageManager::Pnpm},   {"yarn.lock", PackageManager::Yarn},
      {"package-lock.json", PackageManager::Npm}, {"Cargo.lock", PackageManager::Cargo},
      {"package.json", PackageManager::Npm},
  };
  for (const auto& [name, manager] : kProbes) {
    if (path_exists(join_root(repo_root, name))) return manager;
  }
  return std::unexpected(
      concat({kFailClosed, "Unable to detect package manager in directory: ", debug_quoted(repo_root)}));
}

std::expected<std::string, std::string> read_declared_version(std::string_view manifest,
                                                              PackageManager manager,
                                                              std::string_view package) {
  if (!reads_json_manifest(manager)) return declared_in_cargo_toml(manifest, package);
  return declared_in_package_json(json::parse(manifest), package);
}

std::expected<std::string, std::string> resolve_locked_version(std::string_view lock,
                                                               PackageManager manager,
                                                               std::string_view package) {
  return locked_in_text(lock, manager, package);
}

// Carets are stripped only before tildes, so '^~1.2' gives 1.2 but '~^1.2' gives ^1.2.
std::string fallback_version(std::string_view declared) {
  while (declared.starts_with('^')) declared.remove_prefix(1);
  while (declared.starts_with('~')) declared.remove_prefix(1);
  return std::string(declared);
}

std::expected<ManifestDependency, std::string> read_manifest_dependency(std::string_view repo_root,
                                                                        std::string_view package) {
  return RootManifests(repo_root).dependency(package);
}

// Failures are stored, not thrown. A missing manager or manifest goes into manifest_ and fails
// every later query with that message. The empty error manifest_ starts with is overwritten on
// every path.
RootManifests::RootManifests(std::string_view repo_root)
    : manager_(detect_package_manager(repo_root)), manifest_(std::unexpected(std::string())) {
  if (!manager_) {
    manifest_ = std::unexpected(manager_.error());
    return;
  }
  const std::string manifest_path = join_root(repo_root, manifest_name(*manager_));
  if (!path_exists(manifest_path)) {
    manifest_ = std::unexpected(concat({kFailClosed, "Manifest ", debug_quoted(manifest_path), " missing"}));
    return;
  }
  manifest_ = read_regular_text(repo_root, manifest_path);
  if (!manifest_) {
    manifest_ = std::unexpected(
        concat({"Failed to read manifest ", debug_quoted(manifest_path), ": ", manifest_.error()}));
    return;
  }
  // A JSON manifest is parsed even when parsing fails. declared_in_package_json then reports the
  // stored parse error for each package.
  if (reads_json_manifest(*manager_)) manifest_json_ = json::parse(*manifest_);
  // The manager's enum value indexes kLockfileNames, so the order of PackageManager and of that
  // array must agree.
  const std::string lock_path = join_root(repo_root, kLockfileNames[static_cast<std::size_t>(*manager_)]);
  // An absent lock file leaves lock_ as nullopt, and dependency then falls back to the declared
  // version. A lock that exists but cannot be read keeps its error, which fails every package.
  if (!path_exists(lock_path)) return;
  lock_ = read_regular_text(repo_root, lock_path);
  if (!*lock_) {
    *lock_ = std::unexpected(concat({"Failed to read lockfile ", debug_quoted(lock_path), ": ", lock_->error()}));
    return;
  }
  if (*manager_ == PackageManager::Npm) lock_json_ = json::parse(**lock_);
}

// Chooses the JSON or Cargo manifest reader by whether manifest_json_ is set, which holds exactly
// for the non-Cargo managers. With a readable lock, a package the lock does not mention, or an npm
// lock that failed to parse, still succeeds with the fallback version. Only an unreadable lock
// fails here.
std::expected<ManifestDependency, std::string> RootManifests::dependency(std::string_view package) const {
  if (!manifest_) return std::unexpected(manifest_.error());
  const PackageManager manager = *manager_;
  auto declared = manifest_json_ ? declared_in_package_json(*manifest_json_, package)
                                  : declared_in_cargo_toml(*manifest_, package);
  if (!declared) return std::unexpected(std::move(declared.error()));
  std::string resolved;
  if (!lock_) {
    resolved = fallback_version(*declared);
  } else if (!*lock_) {
    return std::unexpected(lock_->error());
  } else {
    auto locked = lock_json_ ? locked_in_package_lock(*lock_json_, package)
                             : locked_in_text(**lock_, manager, package);
    resolved = locked ? std::move(*locked) : fallback_version(*declared);
  }
  return ManifestDependency{std::string(package), std::move(*declared), std::move(resolved),
                            std::string(manifest_name(manager)), manager};
}

}  // namespace nolvex::graph
