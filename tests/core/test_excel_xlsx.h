/*
 * Loads a whole XLSX archive into memory and picks out its contents by plain text search rather
 * than with an XML parser, so it relies on the way the elements are written. The Xlsx constructor
 * does the work in order: archive parts, shared strings, relationships, then the sheets, whose
 * cells need the earlier tables. Tests then look up a sheet by name and a cell by reference.
 * patch_cells goes the other way: it reads a file through Xlsx, edits one part as text and puts it
 * back in the same archive.
 */
#pragma once
// Reading (and, for tests that play the lifter, editing) saved XLSX files:
// the parts of the archive, the sheets in workbook order and their cells.

#include <zip.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantorq::testing {

// Values stay text, numbers included. A formula saved without a result has an empty type and value
// but keeps its formula.
struct XCell {
  std::string type;     // "n", "s" (resolved to its text), "str", "e", "b", "inlineStr", or "" when no value
  std::string value;    // shared strings resolved, entities decoded
  std::string formula;  // without "=", entities decoded
  std::string style;    // the s attribute
};

struct XSheet {
  std::string name;
  std::string state;  // "" or "hidden"
  std::string part;   // xl/worksheets/sheetN.xml
  std::string xml;
  std::map<std::string, XCell> cells;
  // An absent cell gives a shared empty one instead of an error, so a caller cannot tell it from
  // an empty cell without a style.
  const XCell& at(const std::string& ref) const {
    static const XCell none;
    auto it = cells.find(ref);
    return it == cells.end() ? none : it->second;
  }
};

// Works in one pass and does not look at its own output again, so "&amp;lt;" becomes "&lt;" and
// not "<". Numeric references and unknown entities stay as they are.
inline std::string xml_decode(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&') {
      static const std::pair<const char*, char> ents[] = {
          {"&quot;", '"'}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&apos;", '\''}};
      bool done = false;
      for (auto [e, c] : ents)
        if (s.compare(i, std::strlen(e), e) == 0) {
          out += c;
          // Stops on the entity's last character, because the loop adds one more.
          i += std::strlen(e) - 1;
          done = true;
          break;
        }
      if (!done) out += s[i];
    } else {
      out += s[i];
    }
  }
  return out;
}

inline std::string attr(const std::string& el, const std::string& name) {
  // The leading space makes the name match whole: "s" is not found inside another attribute's
  // name. The result is still encoded, and a missing attribute gives "".
  const std::string key = " " + name + "=\"";
  auto at = el.find(key);
  if (at == std::string::npos) return {};
  at += key.size();
  return el.substr(at, el.find('"', at) - at);
}

class Xlsx {
 public:
  explicit Xlsx(const std::filesystem::path& path) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (!z) throw std::runtime_error("cannot open " + path.string());
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
      zip_stat_t st;
      zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
      zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
      std::string data(st.size, '\0');
      if (st.size) zip_fread(f, data.data(), st.size);
      zip_fclose(f);
      order.push_back(st.name);
      parts[st.name] = std::move(data);
    }
    zip_close(z);
    std::vector<std::string> shared;
    // Indexing adds an empty part when the workbook has no shared strings, so the table is simply
    // empty. The reference stays valid through later insertions, as map elements do not move.
    const std::string& ss = parts["xl/sharedStrings.xml"];
    for (std::size_t at = ss.find("<si>"); at != std::string::npos; at = ss.find("<si>", at + 1)) {
      std::size_t end = ss.find("</si>", at);
      std::string si = ss.substr(at, end - at), text;
      for (std::size_t t = si.find("<t"); t != std::string::npos; t = si.find("<t", t + 1)) {
        std::size_t gt = si.find('>', t);
        // Skips longer element names that start with t, and an empty "<t/>". Texts of several runs
        // are joined: "Box " and "Jump" give "Box Jump".
        if (si[t + 2] != '>' && si[t + 2] != ' ') continue;
        text += si.substr(gt + 1, si.find("</t>", gt) - gt - 1);
      }
      // An empty string is added too, since cells refer to strings by position.
      shared.push_back(xml_decode(text));
    }
    std::map<std::string, std::string> targets;
    const std::string& rels = parts["xl/_rels/workbook.xml.rels"];
    for (std::size_t at = rels.find("<Relationship "); at != std::string::npos;
         at = rels.find("<Relationship ", at + 1)) {
      std::string el = rels.substr(at, rels.find('>', at) - at);
      std::string t = attr(el, "Target");
      // Brings targets to the form of the part names: "/xl/worksheets/sheet1.xml" and
      // "worksheets/sheet1.xml" both become "xl/worksheets/sheet1.xml".
      if (t.rfind("/", 0) == 0) t = t.substr(1);
      if (t.rfind("xl/", 0) != 0) t = "xl/" + t;
      targets[attr(el, "Id")] = t;
    }
    const std::string& wb = parts["xl/workbook.xml"];
    workbook = wb;
    // The space after the name keeps the enclosing "<sheets>" element from matching.
    for (std::size_t at = wb.find("<sheet "); at != std::string::npos; at = wb.find("<sheet ", at + 1)) {
      std::string el = wb.substr(at, wb.find('>', at) - at);
      XSheet s;
      s.name = xml_decode(attr(el, "name"));
      s.state = attr(el, "state");
      s.part = targets[attr(el, "r:id")];
      s.xml = parts[s.part];
      parse_cells(s, shared);
      sheets.push_back(std::move(s));
    }
  }

  const XSheet& sheet(const std::string& name) const {
    for (const auto& s : sheets)
      if (s.name == name) return s;
    throw std::out_of_range("no sheet " + name);
  }

  std::vector<std::string> order;
  std::map<std::string, std::string> parts;
  std::vector<XSheet> sheets;
  std::string workbook;

 private:
  static void parse_cells(XSheet& s, const std::vector<std::string>& shared) {
    const std::string& x = s.xml;
    for (std::size_t at = x.find("<c r=\""); at != std::string::npos; at = x.find("<c r=\"", at + 1)) {
      std::size_t gt = x.find('>', at);
      std::string open = x.substr(at, gt - at + 1);
      XCell c;
      c.style = attr(open, "s");
      c.type = attr(open, "t");
      const std::string ref = attr(open, "r");
      // A self-closed cell has no content but is still stored, for its style.
      if (open[open.size() - 2] != '/') {
        std::size_t end = x.find("</c>", gt);
        std::string body = x.substr(gt + 1, end - gt - 1);
        auto f = body.find("<f");
        if (f != std::string::npos) {
          std::size_t fgt = body.find('>', f);
          // A self-closed formula element carries no text, so the formula stays empty.
          if (body[fgt - 1] != '/') c.formula = xml_decode(body.substr(fgt + 1, body.find("</f>", fgt) - fgt - 1));
        }
        auto v = body.find("<v>");
        if (v != std::string::npos) {
          c.value = xml_decode(body.substr(v + 3, body.find("</v>", v) - v - 3));
          // A missing type attribute means a number. For "s" the value is a position in the shared
          // strings, counted from 0, and at() throws when it is out of range.
          if (c.type.empty()) c.type = "n";
          if (c.type == "s") c.value = shared.at(std::stoul(c.value));
        }
        auto t = body.find("<t>");
        if (c.type == "inlineStr" && t != std::string::npos)
          c.value = xml_decode(body.substr(t + 3, body.find("</t>", t) - t - 3));
        // Clears the type when there is no value element; an empty one, as for a formula giving
        // "", keeps it.
        if (c.value.empty() && v == std::string::npos && c.type != "inlineStr") c.type.clear();
      }
      s.cells[ref] = std::move(c);
    }
  }
};

// Replaces whole cell elements of one part in place: ref -> new inner XML of
// the cell (`<v>130</v>`, an inline string, or "" for an empty styled cell).
inline void patch_cells(const std::filesystem::path& path, const std::string& part,
                        const std::map<std::string, std::string>& cells) {
  // Reading closes the archive again before it is opened for writing below.
  Xlsx x(path);
  std::string xml = x.parts.at(part);
  for (const auto& [ref, inner] : cells) {
    // The closing quote keeps A1 from matching A10. The search starts afresh for every cell
    // because replacements shift the text.
    std::size_t at = xml.find("<c r=\"" + ref + "\"");
    if (at == std::string::npos) throw std::runtime_error("no cell " + ref);
    std::size_t gt = xml.find('>', at);
    std::size_t end = xml[gt - 1] == '/' ? gt + 1 : xml.find("</c>", gt) + 4;
    // Of the old cell only the style survives; its type and formula go, so a former shared string
    // can become a plain number.
    const std::string style = attr(xml.substr(at, gt - at), "s");
    std::string cell = "<c r=\"" + ref + "\"" + (style.empty() ? "" : " s=\"" + style + "\"");
    if (inner.rfind("<is>", 0) == 0) cell += " t=\"inlineStr\"";
    cell += inner.empty() ? "/>" : ">" + inner + "</c>";
    xml.replace(at, end - at, cell);
  }
  int err = 0;
  zip_t* z = zip_open(path.c_str(), 0, &err);
  zip_int64_t idx = zip_name_locate(z, part.c_str(), 0);
  // The final 0 leaves the buffer with the caller. libzip reads it during zip_close, so `xml` must
  // live until then.
  zip_source_t* src = zip_source_buffer(z, xml.data(), xml.size(), 0);
  zip_file_replace(z, static_cast<zip_uint64_t>(idx), src, 0);
  if (zip_close(z) != 0) throw std::runtime_error("cannot rewrite " + path.string());
}

}  // namespace vantorq::testing
