/*
 * Builds the default smart crusher settings, with a csv-schema formatter, default compaction rules
 * and a new store, and keeps one shared copy that is built once.
 */
#include "engines/compression/smart_crusher/config.hpp"

#include "engines/compression/smart_crusher/compaction/formatter.hpp"

namespace nolvex::compression {

SmartCrusherConfig init_smart_crusher_config() {
  SmartCrusherConfig config;
  config.analyzer = config.crush;
  config.formatter = std::make_shared<CsvSchemaFormatter>();
  config.compaction = CompactionConfig{};
  config.ccr_store = std::make_shared<ccr::CcrStore>(ccr::kDefaultMaxEntries);
  return config;
}

const SmartCrusherConfig& smart_crusher_config() {
  // A function-local static, so the first caller builds it and later calls share it; C++ makes
  // that first build thread-safe.
  static const SmartCrusherConfig config = init_smart_crusher_config();
  return config;
}

}  // namespace nolvex::compression
