// libFuzzer target: the restore-file reader and the change-record rules. Every
// record that is accepted has a normal form that is stable (normalizing it
// again gives the same text) and that wins no tie against itself.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vantorq/common/change_record.h"
#include "vantorq/storage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantorq;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  is_change_stamp(text);
  nlohmann::json records;
  try {
    records = read_change_records(text);
  } catch (const nlohmann::json::exception&) {
    return 0;
  } catch (const MergeError&) {
    return 0;
  }
  if (!records.is_array()) records = nlohmann::json::array({records});
  for (const auto& r : records) {
    nlohmann::ordered_json normal;
    try {
      normal = normalize_change_record(r);
    } catch (const RecordError&) {
      continue;
    }
    const std::string canonical = canonical_record_text(normal);
    const nlohmann::ordered_json again = normalize_change_record(nlohmann::ordered_json::parse(canonical));
    if (canonical_record_text(again) != canonical || incoming_wins(again, normal) || incoming_wins(normal, again)) {
      std::fprintf(stderr, "unstable normal form: %s\n", canonical.c_str());
      std::abort();
    }
  }
  return 0;
}
