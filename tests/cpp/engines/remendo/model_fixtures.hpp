// Hand-built model values for the resolver and planner tests: a description
// holding only the operations named, and one call site.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engines/ast/callsite.hpp"
#include "engines/openapi/openapi.hpp"

namespace nolvex::remendo::testing {

inline openapi::ApiSpec spec_of(const std::vector<std::pair<std::string, std::string>>& operations,
                                std::string title = "unknown") {
  openapi::ApiSpec spec;
  spec.title = std::move(title);
  spec.version = "2";
  for (const auto& [method, path] : operations) {
    openapi::SpecEndpoint e;
    e.method = method;
    e.path = path;
    spec.endpoints.emplace(openapi::endpoint_key(method, path), std::move(e));
  }
  spec.endpoint_count = spec.endpoints.size();
  return spec;
}

inline ast::Callsite site(std::string file, std::uint64_t line, ast::CallsiteKind kind, std::string pattern,
                          std::string content) {
  ast::Callsite c;
  c.file_path = std::move(file);
  c.line_number = line;
  c.column = 1;
  c.line_content = std::move(content);
  c.kind = kind;
  c.matched_pattern = std::move(pattern);
  return c;
}

}  // namespace nolvex::remendo::testing
