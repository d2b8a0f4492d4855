#pragma once
// The writer deflates every part it zips, and the finishing pass rewrites
// most of them. While a StoredParts lives on a thread, the writer's archive
// entries on that thread are stored uncompressed instead, so the finishing
// pass compresses each part exactly once.

namespace vantorq::excel {

class StoredParts {
 public:
  StoredParts();
  ~StoredParts();
  StoredParts(const StoredParts&) = delete;
  StoredParts& operator=(const StoredParts&) = delete;

 private:
  bool previous_;
};

}  // namespace vantorq::excel
