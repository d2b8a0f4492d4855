/*
 * Edits the XML text of a saved workbook's parts by plain string search instead of an XML parser,
 * so the patterns depend on tags being spelt exactly as searched for. The XML functions share no
 * state: they take a part's text and return a new one or edit it in place, and where their pattern
 * is missing the text stays as it was. Of the paired functions, the in-place form does the work
 * and the copying form wraps it. clear_stale_files stands apart and works on the directory beside
 * the export.
 */
#include "vantorq/excel/finish.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace vantorq::excel {

namespace fs = std::filesystem;

namespace {

// The position in this list is the sort rank, so changing the order here changes the order in the
// written font records.
constexpr std::array<std::string_view, 15> FONT_ORDER{"b",       "i",      "strike", "condense",  "extend",
                                                      "outline", "shadow", "u",      "vertAlign", "sz",
                                                      "color",   "name",   "family", "charset",   "scheme"};

std::size_t font_rank(std::string_view tag) {
  auto it = std::find(FONT_ORDER.begin(), FONT_ORDER.end(), tag);
  return static_cast<std::size_t>(it - FONT_ORDER.begin());  // unknown tags: FONT_ORDER.size()
}

// Replaces every occurrence of `from` by `to`.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  // `from` must not be empty, or pos would stand still and the loop would not end. Replacements
  // are not searched again, since the search goes on in the source text.
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

// The value of attribute `name` in an element's text, empty when absent.
std::string attribute(std::string_view element, std::string_view name) {
  // The leading blank keeps "val" from matching the end of a longer attribute name. The value
  // comes back as written, entities undecoded, so joined_validations can build the same bytes
  // again to cut them out.
  const std::string key = " " + std::string(name) + "=\"";
  std::size_t at = element.find(key);
  if (at == std::string_view::npos) return {};
  at += key.size();
  return std::string(element.substr(at, element.find('"', at) - at));
}

// [begin, end) of the first element `<tag ...>...</tag>` at or after `from`.
bool find_element(std::string_view text, std::string_view tag, std::size_t from, std::size_t& begin, std::size_t& end) {
  const std::string open = "<" + std::string(tag);
  const std::string close = "</" + std::string(tag) + ">";
  std::size_t at = from;
  while (true) {
    at = text.find(open, at);
    if (at == std::string_view::npos) return false;
    // The character after the name decides: in a search for "dataValidation", the text
    // "<dataValidations" has an 's' here and is passed over.
    char next = at + open.size() < text.size() ? text[at + open.size()] : '\0';
    if (next == '>' || next == ' ' || next == '/') break;
    at += open.size();
  }
  std::size_t stop = text.find(close, at);
  if (stop == std::string_view::npos) return false;
  begin = at;
  end = stop + close.size();
  return true;
}

}  // namespace

// Rebuilds each <font> record from its self-closing children, sorted by font_rank: sz, b, name
// have ranks 9, 0, 11 and come out as b, sz, name.
std::string order_fonts(std::string_view xml) {
  std::string out;
  out.reserve(xml.size());
  std::size_t pos = 0;
  while (true) {
    std::size_t open = xml.find("<font>", pos);
    if (open == std::string_view::npos) break;
    std::size_t close = xml.find("</font>", open);
    std::size_t eol = xml.find('\n', open);
    // A record without a closing tag, or one that runs over a line end, is left as it is: only its
    // 6-character opening tag is copied here, and the search goes on behind it.
    if (close == std::string_view::npos || (eol != std::string_view::npos && eol < close)) {
      out.append(xml.substr(pos, open + 6 - pos));
      pos = open + 6;
      continue;
    }
    std::string_view body = xml.substr(open + 6, close - open - 6);
    // Empty child elements, in document order.
    std::vector<std::pair<std::size_t, std::string_view>> kids;
    std::size_t at = 0;
    while ((at = body.find('<', at)) != std::string_view::npos) {
      std::size_t gt = body.find('>', at);
      if (gt == std::string_view::npos) break;
      std::string_view el = body.substr(at, gt - at + 1);
      if (el.size() >= 3 && el[1] != '/' && el[el.size() - 2] == '/') {
        std::size_t name_end = el.find_first_of(" /", 1);
        kids.emplace_back(font_rank(el.substr(1, name_end - 1)), el);
      }
      at = gt + 1;
    }
    // The sort must be stable: unknown tags all share rank 15 and keep their document order this
    // way.
    std::stable_sort(kids.begin(), kids.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    out.append(xml.substr(pos, open - pos));
    out.append("<font>");
    for (const auto& k : kids) out.append(k.second);
    out.append("</font>");
    pos = close + 7;
  }
  out.append(xml.substr(pos));
  return out;
}

std::string show_axes(std::string_view xml) {
  // The schema wants c:delete between c:scaling and c:axPos. An axis that already has an element
  // there does not match, so a second run adds nothing.
  return replace_all(xml, "</c:scaling><c:axPos", "</c:scaling><c:delete val=\"0\"/><c:axPos");
}

std::string drop_cached_results(std::string_view xml) {
  std::string out(xml);
  drop_cached_results_in_place(out);
  return out;
}

void drop_cached_results_in_place(std::string& xml) {
  // Only a result of exactly 0 right behind a formula matches; other cached values stay.
  constexpr std::string_view cached = "</f><v>0</v>";
  std::size_t hit = xml.find(cached);
  if (hit == std::string::npos) return;
  // Moves each stretch between two hits down over the dropped results, once.
  std::size_t write = hit + 4;  // keeps "</f>"
  std::size_t read = hit + cached.size();
  // With hits at 100 and 150, write starts at 104 and read at 112; the second hit keeps 42 bytes,
  // which moves write to 146 and read to 162. Each hit widens the gap by the 8 dropped bytes.
  while ((hit = xml.find(cached, read)) != std::string::npos) {
    const std::size_t keep = hit + 4 - read;
    // The gap is often smaller than the stretch, so source and target can overlap, which memcpy
    // does not allow.
    std::memmove(xml.data() + write, xml.data() + read, keep);
    write += keep;
    read = hit + cached.size();
  }
  const std::size_t rest = xml.size() - read;
  std::memmove(xml.data() + write, xml.data() + read, rest);
  xml.resize(write + rest);
}

namespace {

// The joined validations of `xml` and the [begin, end) they replace; false when there are none.
bool joined_validations(std::string_view xml, std::string& joined, std::size_t& begin, std::size_t& end) {
  if (!find_element(xml, "dataValidations", 0, begin, end)) return false;
  std::string_view block = xml.substr(begin, end - begin);
  struct Item {
    std::string key;  // the element without its cell list
    std::string cells;
  };
  std::vector<Item> items;
  std::size_t from = 0, b = 0, e = 0;
  while (find_element(block, "dataValidation", from, b, e)) {
    std::string el(block.substr(b, e - b));
    std::string cells = attribute(el, "sqref");
    std::string key = replace_all(el, " sqref=\"" + cells + "\"", "");
    // Only the previous item is compared, so equal rules with another rule between them stay apart
    // and the order holds. Two neighbours on A1:A5 and B1:B5 become one with "A1:A5 B1:B5".
    if (!items.empty() && items.back().key == key) items.back().cells += " " + cells;
    else items.push_back({std::move(key), std::move(cells)});
    from = e;
  }
  joined = "<dataValidations count=\"" + std::to_string(items.size()) + "\">";
  for (const Item& it : items) {
    std::size_t gt = it.key.find('>');
    // The cell list goes back in as the last attribute, before "/>" or ">" depending on how the
    // opening tag ends.
    std::size_t split = (gt != std::string::npos && it.key[gt - 1] == '/') ? gt - 1 : gt;
    joined += it.key.substr(0, split) + " sqref=\"" + it.cells + "\"" + it.key.substr(split);
  }
  joined += "</dataValidations>";
  return true;
}

}  // namespace

std::string join_validations(std::string_view xml) {
  std::string out(xml);
  join_validations_in_place(out);
  return out;
}

void join_validations_in_place(std::string& xml) {
  std::string joined;
  std::size_t begin = 0, end = 0;
  if (joined_validations(xml, joined, begin, end)) xml.replace(begin, end - begin, joined);
}

// Cuts the series out of the first line chart, puts a second line chart with the same frame behind
// it, and adds a changed copy of the first value axis. Any missing piece on the way returns the
// input whole, so a half-moved series is not written.
std::string add_second_axis(std::string_view xml, const SecondAxis& axis) {
  const std::string marker = "<c:f>" + axis.series_ref + "</c:f>";
  std::size_t mark = xml.find(marker);
  if (mark == std::string_view::npos) return std::string(xml);
  std::size_t lc_begin = 0, lc_end = 0;
  if (!find_element(xml, "c:lineChart", 0, lc_begin, lc_end) || mark < lc_begin || mark > lc_end)
    return std::string(xml);
  // The series that holds the marker.
  std::size_t ser_begin = xml.rfind("<c:ser>", mark);
  std::size_t ser_end = xml.find("</c:ser>", mark);
  if (ser_begin == std::string_view::npos || ser_end == std::string_view::npos || ser_begin < lc_begin)
    return std::string(xml);
  ser_end += 8;
  const std::string series(xml.substr(ser_begin, ser_end - ser_begin));
  std::string chart = std::string(xml.substr(lc_begin, ser_begin - lc_begin)) +
                      std::string(xml.substr(ser_end, lc_end - ser_end));  // first chart without the series

  // Axis ids of the first chart: category axis first, value axis second.
  std::size_t first_ser = chart.find("<c:ser>");
  std::size_t last_ser_end = chart.rfind("</c:ser>");
  // In a line chart the axis ids stand behind the series, so the search starts at the last series
  // left, or at the front when the moved one was the only one.
  std::size_t id1 = chart.find("<c:axId val=\"", last_ser_end == std::string::npos ? 0 : last_ser_end);
  if (id1 == std::string::npos) return std::string(xml);
  std::size_t id2 = chart.find("<c:axId val=\"", id1 + 1);
  if (id2 == std::string::npos) return std::string(xml);
  const std::string cat_id = attribute(chart.substr(id1), "val");
  const std::string val_id = attribute(chart.substr(id2), "val");
  const std::string new_id = std::to_string(axis.axis_id);

  // The second line chart: the first one's frame around the moved series, on the new axis.
  const std::size_t body_start = std::string_view("<c:lineChart>").size();
  std::string head = chart.substr(body_start, (first_ser == std::string::npos ? id1 : first_ser) - body_start);
  std::size_t tail_from = last_ser_end == std::string::npos ? id1 : last_ser_end + 8;
  std::string tail = chart.substr(tail_from, chart.size() - tail_from - std::string_view("</c:lineChart>").size());
  tail = replace_all(tail, "<c:axId val=\"" + val_id + "\"/>", "<c:axId val=\"" + new_id + "\"/>");
  const std::string second_chart = "<c:lineChart>" + head + series + tail + "</c:lineChart>";

  std::string out = std::string(xml.substr(0, lc_begin)) + chart + second_chart + std::string(xml.substr(lc_end));

  // The second value axis, modelled on the first one.
  std::size_t va_begin = 0, va_end = 0;
  // These positions are measured in `out`, which already holds the second chart, and stay valid
  // because `out` is not changed before the insert at va_end.
  if (!find_element(out, "c:valAx", 0, va_begin, va_end)) return std::string(xml);
  std::string ax = out.substr(va_begin, va_end - va_begin);
  // Only the axis's own id changes. Its c:crossAx still names the category axis, which both value
  // axes share.
  ax = replace_all(ax, "<c:axId val=\"" + val_id + "\"/>", "<c:axId val=\"" + new_id + "\"/>");
  ax = replace_all(ax, "<c:axPos val=\"l\"/>", "<c:axPos val=\"r\"/>");
  std::size_t g_begin = 0, g_end = 0;
  // Gridlines may be written as a pair of tags or self-closing; this removes the first form and
  // the replace_all below the second.
  if (find_element(ax, "c:majorGridlines", 0, g_begin, g_end)) ax.erase(g_begin, g_end - g_begin);
  ax = replace_all(ax, "<c:majorGridlines/>", "");
  std::size_t t_begin = 0, t_end = 0;
  const std::string title =
      "<c:title><c:tx><c:rich><a:bodyPr rot=\"-5400000\" vert=\"horz\"/><a:lstStyle/><a:p>"
      "<a:pPr><a:defRPr/></a:pPr><a:r><a:rPr lang=\"en-US\"/><a:t>" +
      axis.title + "</a:t></a:r></a:p></c:rich></c:tx><c:overlay val=\"0\"/></c:title>";
  if (find_element(ax, "c:title", 0, t_begin, t_end)) {
    ax.replace(t_begin, t_end - t_begin, title);
  } else {
    std::size_t pos_end = ax.find("<c:axPos val=\"r\"/>");
    // 18 is the length of the axPos element, so the title lands right behind it, its place in the
    // schema once the gridlines are gone.
    if (pos_end != std::string::npos) ax.insert(pos_end + 18, title);
  }
  std::size_t crosses = ax.find("<c:crosses ");
  if (crosses != std::string::npos) {
    // "max" makes the axis cross at the far end of the category axis, which puts it opposite the
    // first one.
    ax.replace(crosses, ax.find("/>", crosses) + 2 - crosses, "<c:crosses val=\"max\"/>");
  } else {
    std::size_t cross_ax = ax.find("<c:crossAx ");
    if (cross_ax != std::string::npos) ax.insert(ax.find("/>", cross_ax) + 2, "<c:crosses val=\"max\"/>");
  }
  out.insert(va_end, ax);
  return out;
}

void clear_stale_files(const fs::path& target) {
  const std::string name = target.filename().string();
  if (name.empty()) return;
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string other = it->path().filename().string();
    if (other.size() <= name.size() || other.compare(0, name.size(), name) != 0) continue;
    const std::string rest = other.substr(name.size());
    // For plan.xlsx this lets plan.xlsx.tmp.1 through to removal but keeps plan.xlsx.tmpl, as the
    // longer form needs the second dot.
    if (rest != ".part" && rest != ".tmp" && rest.rfind(".tmp.", 0) != 0) continue;
    std::error_code ignore;
    if (it->is_regular_file(ignore)) fs::remove(it->path(), ignore);
  }
}

}  // namespace vantorq::excel
