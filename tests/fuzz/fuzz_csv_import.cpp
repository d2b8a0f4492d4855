// libFuzzer target: the CSV readers of every format and encoding. Reading in
// pieces gives the same records as reading whole; whatever an import accepts
// is UTF-8 within the store's limits, and a Vantorq row keeps the programme's
// ranges; messages hold no control characters; our own CSV of the sets read
// reads back to the same sets.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "vantorq/import/csv.h"
#include "vantorq/import/export_csv.h"
#include "vantorq/import/importer.h"

namespace {

using namespace vantorq::import;

[[noreturn]] void fuzz_csv_fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

bool has_control(const std::string& text) {
  for (unsigned char ch : text)
    if (ch < 0x20 && ch != '\n') return true;
  return false;
}

using Records = std::vector<std::pair<int, std::vector<std::string>>>;

// Records read whole, or nullopt when the quoting is broken (with the line).
std::optional<Records> records_of(std::string_view text, std::size_t piece, int& error_line) {
  Records out;
  try {
    CsvReader reader([&](int line, const std::vector<std::string>& f) { out.emplace_back(line, f); });
    if (piece == 0) {
      reader.feed(text);
    } else {
      for (std::size_t pos = 0; pos < text.size(); pos += piece) reader.feed(text.substr(pos, piece));
    }
    reader.finish();
  } catch (const CsvError& e) {
    error_line = e.line();
    return std::nullopt;
  }
  return out;
}

void check_sets(const Preview& p, const std::string& input) {
  if (p.uids.size() != p.sets.size() || p.origins.size() != p.sets.size()) fuzz_csv_fail("identities", input);
  for (const vantorq::LogEntry& s : p.sets) {
    if (!valid_utf8(s.exercise) || !valid_utf8(s.note)) fuzz_csv_fail("text is not UTF-8", input);
    if (s.exercise.empty() || utf8_chars(s.exercise) > MAX_EXERCISE_CHARS || utf8_chars(s.note) > MAX_NOTE_CHARS)
      fuzz_csv_fail("text beyond the limits", input);
    if (!(s.weight >= -detail::MAX_WEIGHT && s.weight <= detail::MAX_WEIGHT) || s.reps < 0)
      fuzz_csv_fail("number out of range", input);
    if (p.app == App::vantorq) {
      if (s.kind != "training" && s.kind != "test" && s.kind != "baseline") fuzz_csv_fail("kind", input);
      if ((s.week && (*s.week < 0 || *s.week > 52)) || (s.day && (*s.day < 0 || *s.day > 2)) ||
          (s.set_no && *s.set_no < 1) || s.weight < 0)
        fuzz_csv_fail("programme range", input);
    }
  }
  for (const BadRow& b : p.bad)
    if (has_control(b.reason) || b.reason.size() > 2000) fuzz_csv_fail("message not cleaned", b.reason);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks how the text is cut into pieces, the format and the encoding.
  const unsigned choice = data[0];
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);

  int whole_line = 0, piece_line = 0;
  const auto whole = records_of(input, 0, whole_line);
  const auto pieces = records_of(input, 1 + choice % 7, piece_line);
  if (whole.has_value() != pieces.has_value() || (whole && *whole != *pieces) || whole_line != piece_line)
    fuzz_csv_fail("pieces differ from the whole", input);

  const std::optional<App> apps[] = {std::nullopt, App::strong, App::hevy, App::fitnotes, App::vantorq};
  const Encoding encodings[] = {Encoding::automatic, Encoding::utf8, Encoding::windows_1252, Encoding::latin_1};
  const std::optional<App> from = apps[(choice >> 3) % 5];
  Preview p;
  try {
    p = read_import(input, from, {}, encodings[(choice >> 6) % 4]);
  } catch (const ImportError& e) {
    const std::string m = e.what();
    // The message names headers the file has: they are shown cleaned.
    const std::size_t cut = m.find("\nHeaders");
    if (has_control(m.substr(0, cut))) fuzz_csv_fail("message not cleaned", m);
    return 0;
  }
  check_sets(p, input);

  // Our own CSV of what was read reads back to the same texts and numbers.
  if (p.app == App::vantorq) {
    const Preview back = read_import(csv_text(p.sets, "kg", CsvFormat::vantorq));
    if (back.sets.size() != p.sets.size()) fuzz_csv_fail("round trip lost sets", input);
    for (std::size_t i = 0; i < back.sets.size(); ++i) {
      const vantorq::LogEntry &a = p.sets[i], &b = back.sets[i];
      if (a.exercise != b.exercise || a.note != b.note || a.weight != b.weight || a.reps != b.reps || a.rpe != b.rpe ||
          a.week != b.week || a.day != b.day || a.set_no != b.set_no || a.kind != b.kind || a.done != b.done)
        fuzz_csv_fail("round trip changed a set", input);
    }
  }
  return 0;
}
