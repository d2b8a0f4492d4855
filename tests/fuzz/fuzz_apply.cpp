// libFuzzer target: any text read as a restore file and merged into a store.
// Whatever is accepted must leave a store whose export reads back and merges
// nothing a second time; a refused input changes nothing.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "vantorq/storage.h"

namespace {

std::filesystem::path work_dir() {
  static const std::filesystem::path dir = [] {
    char pattern[] = "/tmp/vantorq-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) abort();
    return std::filesystem::path(pattern);
  }();
  return dir;
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property broken: %s\n", what);
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantorq;
  static long runs = 0;
  static std::unique_ptr<Store> store;
  // A fresh file now and then, so the store neither grows without bound nor
  // only ever meets records against a full history.
  if (!store || ++runs % 500 == 0) {
    store.reset();
    std::filesystem::remove_all(work_dir() / "data.db");
    std::filesystem::remove(work_dir() / "data.db-wal");
    std::filesystem::remove(work_dir() / "data.db-shm");
    store = std::make_unique<Store>(work_dir() / "data.db");
  }
  nlohmann::json records;
  try {
    records = read_change_records(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const nlohmann::json::exception&) {
    return 0;
  } catch (const MergeError&) {
    return 0;
  }
  const std::string before = store->dump();
  try {
    store->apply(records);
  } catch (const MergeError& e) {
    check(e.merged() == 0, "a refused input merged records");
    check(store->dump() == before, "a refused input changed the store");
    return 0;
  }
  const std::string after = store->dump();
  check(store->apply(read_change_records(after)) == 0, "re-applying the export merged records");
  // (Records that are taken but write nothing, such as the deletion of a
  // setting, count again; what the store holds must not change.)
  store->apply(records);
  check(store->dump() == after, "re-applying the input changed the store");
  return 0;
}
