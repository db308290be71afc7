// SPDX-License-Identifier: MIT
// What the tool prints: text for people on stdout, or one JSON object per
// result for scripts; progress lines on stderr.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace drux::tool {

// A JSON value, written by hand so that the tool needs no JSON library.
// Numbers that are not whole (mm, degrees) are written with six decimals;
// NaN and infinities, which JSON lacks, as null.
class Json {
 public:
  Json() = default;  // null
  Json(std::nullptr_t) {}
  Json(bool value) : value_(value) {}
  Json(int value) : value_(static_cast<std::int64_t>(value)) {}
  Json(unsigned value) : value_(static_cast<std::int64_t>(value)) {}
  Json(std::int64_t value) : value_(value) {}
  Json(double value) : value_(value) {}
  Json(const char* value) : value_(std::string(value)) {}
  Json(std::string value) : value_(std::move(value)) {}

  static Json Object();
  static Json Array();
  template <typename T>
  static Json ArrayOf(const std::vector<T>& values) {
    Json array = Array();
    for (const T& value : values) array.Push(Json(value));
    return array;
  }

  // The key is added at the end; keys are not checked for repeats.
  Json& Add(std::string key, Json value);
  Json& Push(Json value);

  std::string Dump() const;

 private:
  using Members = std::vector<std::pair<std::string, Json>>;
  using Items = std::vector<Json>;
  std::variant<std::monostate, bool, std::int64_t, double, std::string, Members, Items> value_;

  void DumpTo(std::string& out) const;
};

// A JSON string literal of `text` with its quotes; bytes that are not valid
// UTF-8 are written as U+FFFD.
std::string JsonString(const std::string& text);

// `text` safe to show on a terminal: control characters (other than a tab)
// and bytes that are not valid UTF-8 become '?', so that text from a
// controller or a file cannot steer the terminal.
std::string Printable(const std::string& text);

// `value` as shown with `decimals` decimals: 0 for what would show as -0.
double Tidy(double value, int decimals = 4);

// printf into a std::string.
[[gnu::format(printf, 1, 2)]] std::string Format(const char* format, ...);

class Output {
 public:
  explicit Output(bool json);

  bool Json() const { return json_; }

  // A line of the text output; nothing in JSON mode.
  void Line(const std::string& text);
  // The result as JSON: {"command": ..., "ok": true, <fields>} on one line;
  // nothing in text mode.
  void Result(const std::string& command, const tool::Json& fields);
  // A failure: text mode "drux <command>: <message>" on stderr; JSON mode
  // {"command": ..., "ok": false, "error": <error>} on stdout.
  void Failure(const std::string& command, const std::string& message, const tool::Json& error);

  // A block of text lines that replaces the block shown before it, in
  // place where the terminal can redraw lines, else below it after a blank
  // line. Text mode only.
  void Block(const std::vector<std::string>& lines);

  // A progress line on stderr, text mode only: rewritten in place on a
  // terminal at most every 100 ms; elsewhere at most once a second, each
  // on a line of its own. The first one always shows; `force` shows this
  // one whatever the time.
  void Progress(const std::string& text, bool force = false);
  // Ends the progress line, so that what follows starts on a line of its own.
  void EndProgress();

 private:
  bool json_;
  bool redraw_;
  bool progressInPlace_;
  std::size_t blockLines_ = 0;
  bool blockShown_ = false;
  std::size_t progressWidth_ = 0;
  bool progressOpen_ = false;
  std::int64_t lastProgressMs_ = -1;
};

}  // namespace drux::tool
