// Fuzzes the JSON road with arrays that are always valid JSON: the bytes
// steer a generator of tables of rows, numbers, strings and nesting (the
// shapes the crushers tell apart), so every run reaches the walker and the crushers
// instead of stopping at a syntax error. The result must be strict UTF-8 JSON
// and the same on a second call.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "engines/compression/router.hpp"
#include "fuzz_input.hpp"
#include "json/parse.hpp"
#include "json/value.hpp"
#include "json/write.hpp"

namespace {

using nolvex::json::Array;
using nolvex::json::Member;
using nolvex::json::Object;
using nolvex::json::Value;

constexpr const char* kKeys[] = {"id", "name", "status", "level", "message", "error", "ts",
                                 "value", "score", "url", "tags", "data", "_id", "type"};
constexpr const char* kWords[] = {"ok", "error", "failed", "exception", "warning", "critical",
                                  "timeout", "info", "debug", "null", "", "2024-01-31T12:30:05Z",
                                  "https://example.org/a?b=c", "<div><p>x</p><span>y</span></div>",
                                  "aGVsbG8gd29ybGQ=", "550e8400-e29b-41d4-a716-446655440000"};

std::string text_of(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return in.PickValueInArray(kWords);
    case 1: return nolvex::fuzz::strict_utf8_text(in.ConsumeRandomLengthString(64));
    case 2: {  // long enough to be moved out behind a marker
      std::string unit = nolvex::fuzz::strict_utf8_text(in.ConsumeRandomLengthString(16));
      if (unit.empty()) unit = "x";
      std::string s;
      const std::size_t len = in.ConsumeIntegralInRange<std::size_t>(200, 3000);
      while (s.size() < len) s += unit;
      return s;
    }
    default: return in.PickValueInArray(kWords) + std::to_string(in.ConsumeIntegral<std::uint16_t>());
  }
}

Value value_of(FuzzedDataProvider& in, int depth);

Value row_of(FuzzedDataProvider& in, int depth) {
  std::vector<Member> members;
  const int fields = in.ConsumeIntegralInRange(0, 10);
  for (int i = 0; i < fields; ++i) {
    std::string key = in.ConsumeBool() ? std::string(in.PickValueInArray(kKeys))
                                       : nolvex::fuzz::strict_utf8_text(in.ConsumeRandomLengthString(8));
    members.emplace_back(std::move(key), value_of(in, depth + 1));
  }
  return Object::from_members(std::move(members));
}

Value value_of(FuzzedDataProvider& in, int depth) {
  const int kinds = depth < 4 ? 9 : 6;  // bounded nesting
  switch (in.ConsumeIntegralInRange(0, kinds - 1)) {
    case 0: return Value(nullptr);
    case 1: return Value(in.ConsumeBool());
    case 2: return Value(static_cast<std::int64_t>(in.ConsumeIntegralInRange<std::int64_t>(-1000, 1000)));
    case 3: return Value(in.ConsumeIntegral<std::uint64_t>());
    case 4: {
      const double d = in.ConsumeFloatingPoint<double>();
      return d == d && d - d == 0 ? Value(d) : Value(0.5);  // JSON holds no NaN or infinity
    }
    case 5: return Value(text_of(in));
    case 6:
    case 7: return row_of(in, depth);
    default: {
      Array items;
      const int n = in.ConsumeIntegralInRange(0, 40);
      for (int i = 0; i < n; ++i) items.push_back(value_of(in, depth + 1));
      return Value(std::move(items));
    }
  }
}

// A column of a table of rows: how its value follows the row number, in the
// shapes the analysis tells apart (identifiers, times, levels, messages,
// series with jumps, scores, constants, anything).
enum class Column : int { Id, EpochTime, IsoTime, Level, Message, Series, Score, Constant, Any, Topic };
constexpr const char* kLevels[] = {"INFO", "WARN", "ERROR", "DEBUG", "critical", "ok"};
constexpr const char* kColumnKeys[] = {"id", "timestamp", "time", "level", "message",
                                       "value", "score", "kind", "data", "message"};

Value cell(FuzzedDataProvider& in, Column column, int row, std::int64_t& series) {
  switch (column) {
    case Column::Id: return Value(static_cast<std::int64_t>(row));
    case Column::EpochTime: return Value(static_cast<std::int64_t>(1700000000 + 60 * row));
    case Column::IsoTime: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "2024-01-31T%02d:%02d:%02dZ", (row / 3600) % 24, (row / 60) % 60,
                    row % 60);
      return Value(std::string(buf));
    }
    case Column::Level: return Value(in.PickValueInArray(kLevels));
    case Column::Message:
      return Value(std::string(in.PickValueInArray(kWords)) + " while handling request " +
                   std::to_string(row * 7919 % 100003));
    case Column::Series:
      series += in.ConsumeIntegralInRange(0, 15) == 0 ? in.ConsumeIntegralInRange(-5000, 5000)
                                                      : in.ConsumeIntegralInRange(-3, 3);
      return Value(series);
    case Column::Score: return Value(1.0 / (1.0 + row));
    case Column::Constant: return Value("same");
    case Column::Topic: return Value(std::string("topic ") + std::to_string(row % 3));
    case Column::Any: break;
  }
  return value_of(in, 2);
}

// Mostly tables of rows that follow one template of columns, the crushers'
// main case; now and then a row loses a field or a foreign item slips in.
Value array_of(FuzzedDataProvider& in) {
  Array items;
  const int n = in.ConsumeIntegralInRange(0, 300);
  if (in.ConsumeIntegralInRange(0, 3) == 0) {
    for (int i = 0; i < n && in.remaining_bytes() > 0; ++i) items.push_back(value_of(in, 1));
    return Value(std::move(items));
  }
  std::vector<std::pair<std::string, Column>> columns;
  const int width = in.ConsumeIntegralInRange(1, 8);
  for (int c = 0; c < width; ++c) {
    const int kind = in.ConsumeIntegralInRange(0, 9);
    std::string key = in.ConsumeIntegralInRange(0, 7) == 0
                          ? nolvex::fuzz::strict_utf8_text(in.ConsumeRandomLengthString(8))
                          : std::string(kColumnKeys[kind]);
    columns.emplace_back(std::move(key), static_cast<Column>(kind));
  }
  std::int64_t series = 0;
  for (int i = 0; i < n; ++i) {
    if (in.remaining_bytes() > 0 && in.ConsumeIntegralInRange(0, 30) == 0) {
      items.push_back(value_of(in, 1));
      continue;
    }
    std::vector<Member> members;
    for (const auto& [key, column] : columns) {
      if (in.remaining_bytes() > 0 && in.ConsumeIntegralInRange(0, 40) == 0) continue;
      members.emplace_back(key, cell(in, column, i, series));
    }
    items.push_back(Value(Object::from_members(std::move(members))));
  }
  return Value(std::move(items));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::string content = nolvex::json::write_compact(array_of(in));
  if (content.size() < nolvex::compression::kMinRoutedBytes) {
    content.append(nolvex::compression::kMinRoutedBytes - content.size(), ' ');
  }
  const std::string out = nolvex::compression::route_content(content);
  if (!nolvex::json::parse(out)) nolvex::fuzz::fail("a JSON array did not come back as JSON");
  nolvex::fuzz::check_text_result(content, out,
                                  [&] { return nolvex::compression::route_content(content); });
  return 0;
}
