#pragma once
// Checks that a call throws one exception type, with the code and text it
// should carry: the one place for what tests would otherwise spell as
// try { f(); FAIL(); } catch (const E& e) { ... }.

#include <gtest/gtest.h>

#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace vantorq::testing {

// How the exception's text (what()) is compared with the expected one.
enum class TextIs { equal, prefix, part };

// Runs `f`, which must throw E (another exception type goes on up). Checks
// the exception's code() when `code` is given, and its text as `how` says
// unless `text` is empty. Failures name the caller's line. Returns the
// exception for further checks, or nullopt (a failure recorded) when `f`
// returned normally.
template <class E, class F>
std::optional<E> expect_throws(F&& f, std::optional<int> code = std::nullopt, std::string_view text = {},
                               TextIs how = TextIs::equal,
                               std::source_location where = std::source_location::current()) {
  const ::testing::ScopedTrace trace(where.file_name(), static_cast<int>(where.line()), "expect_throws");
  try {
    f();
  } catch (const E& e) {
    const std::string what = e.what();
    if constexpr (requires { static_cast<int>(e.code()); }) {
      if (code) {
        EXPECT_EQ(static_cast<int>(e.code()), *code) << what;
      }
    } else {
      if (code) {
        ADD_FAILURE() << "this exception carries no code: " << what;
      }
    }
    if (text.empty()) return e;
    switch (how) {
      case TextIs::equal:
        EXPECT_EQ(what, text);
        break;
      case TextIs::prefix:
        EXPECT_EQ(what.rfind(text, 0), 0u) << "\"" << what << "\" doesn't start with \"" << text << "\"";
        break;
      case TextIs::part:
        EXPECT_NE(what.find(text), std::string::npos) << "\"" << what << "\" doesn't hold \"" << text << "\"";
        break;
    }
    return e;
  }
  ADD_FAILURE() << "nothing was thrown" << (text.empty() ? "" : ", expected: ") << text;
  return std::nullopt;
}

}  // namespace vantorq::testing
