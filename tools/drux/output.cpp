// SPDX-License-Identifier: MIT
#include "output.hpp"

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "terminal.hpp"

namespace drux::tool {
namespace {

// The length of the UTF-8 sequence that starts at `i`, 0 when none does.
std::size_t Utf8Length(const std::string& text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  unsigned lowest = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    lowest = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  unsigned code = lead & (0xFFu >> (length + 1));
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3Fu);
  }
  // No overlong forms, no surrogates, nothing above U+10FFFF.
  if (code < lowest || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  return length;
}

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Json Json::Object() {
  Json json;
  json.value_ = Members{};
  return json;
}

Json Json::Array() {
  Json json;
  json.value_ = Items{};
  return json;
}

Json& Json::Add(std::string key, Json value) {
  std::get<Members>(value_).emplace_back(std::move(key), std::move(value));
  return *this;
}

Json& Json::Push(Json value) {
  std::get<Items>(value_).push_back(std::move(value));
  return *this;
}

std::string Json::Dump() const {
  std::string out;
  DumpTo(out);
  return out;
}

void Json::DumpTo(std::string& out) const {
  if (std::holds_alternative<std::monostate>(value_)) {
    out += "null";
  } else if (const bool* b = std::get_if<bool>(&value_)) {
    out += *b ? "true" : "false";
  } else if (const std::int64_t* i = std::get_if<std::int64_t>(&value_)) {
    out += std::to_string(*i);
  } else if (const double* d = std::get_if<double>(&value_)) {
    out += std::isfinite(*d) ? Format("%.6f", Tidy(*d, 6)) : "null";
  } else if (const std::string* s = std::get_if<std::string>(&value_)) {
    out += JsonString(*s);
  } else if (const Members* members = std::get_if<Members>(&value_)) {
    out += '{';
    for (std::size_t k = 0; k < members->size(); ++k) {
      if (k > 0) out += ", ";
      out += JsonString((*members)[k].first);
      out += ": ";
      (*members)[k].second.DumpTo(out);
    }
    out += '}';
  } else {
    const Items& items = std::get<Items>(value_);
    out += '[';
    for (std::size_t k = 0; k < items.size(); ++k) {
      if (k > 0) out += ", ";
      items[k].DumpTo(out);
    }
    out += ']';
  }
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t length = Utf8Length(text, i);
    if (length == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (length > 1) {
      out.append(text, i, length);
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += Format("\\u%04x", static_cast<unsigned>(c));
    } else {
      out += static_cast<char>(c);
    }
    i += length;
  }
  return out + "\"";
}

std::string Printable(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = Utf8Length(text, i);
    const auto c = static_cast<unsigned char>(text[i]);
    if (length == 0 || (length == 1 && ((c < 0x20 && c != '\t') || c == 0x7F))) {
      out += '?';
      ++i;
      continue;
    }
    // C1 controls (U+0080-U+009F) steer terminals too.
    if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      out += '?';
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  return out;
}

double Tidy(double value, int decimals) { return std::abs(value) < 0.5 * std::pow(10.0, -decimals) ? 0.0 : value; }

std::string Format(const char* format, ...) {
  char small[256];
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return std::string(1, '?');
  }
  std::string out;
  if (static_cast<std::size_t>(length) < sizeof small) {
    out.assign(small, static_cast<std::size_t>(length));
  } else {
    out.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(out.data(), out.size(), format, again);
    out.resize(static_cast<std::size_t>(length));
  }
  va_end(again);
  return out;
}

Output::Output(bool json)
    : json_(json),
      redraw_(!json && EnableLineRedraw(Stream::kOut)),
      progressInPlace_(!json && IsTerminal(Stream::kErr)) {}

void Output::Line(const std::string& text) {
  if (json_) return;
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void Output::Result(const std::string& command, const tool::Json& fields) {
  if (!json_) return;
  std::string line = "{\"command\": " + JsonString(command) + ", \"ok\": true";
  const std::string body = fields.Dump();
  // The fields' object without its braces, after the envelope's members.
  if (body.size() > 2) line += ", " + body.substr(1, body.size() - 2);
  line += "}\n";
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

void Output::Failure(const std::string& command, const std::string& message, const tool::Json& error) {
  EndProgress();
  if (json_) {
    const std::string line =
        "{\"command\": " + JsonString(command) + ", \"ok\": false, \"error\": " + error.Dump() + "}\n";
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
    return;
  }
  std::fflush(stdout);
  const std::string line = "drux " + command + ": " + message + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

void Output::Block(const std::vector<std::string>& lines) {
  if (json_) return;
  std::string text;
  if (blockShown_) {
    if (redraw_) {
      if (blockLines_ > 0) text += Format("\x1b[%uA", static_cast<unsigned>(blockLines_));
    } else {
      text += '\n';
    }
  }
  for (const std::string& line : lines) text += (redraw_ ? "\x1b[2K" : "") + line + "\n";
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  blockLines_ = lines.size();
  blockShown_ = true;
}

void Output::Progress(const std::string& text, bool force) {
  if (json_) return;
  const std::int64_t now = NowMs();
  const std::int64_t every = progressInPlace_ ? 100 : 1000;
  if (!force && lastProgressMs_ >= 0 && now - lastProgressMs_ < every) return;
  lastProgressMs_ = now;
  std::string line;
  if (progressInPlace_) {
    line = "\r" + text;
    if (text.size() < progressWidth_) line.append(progressWidth_ - text.size(), ' ');
    progressWidth_ = text.size();
    progressOpen_ = true;
  } else {
    line = text + "\n";
  }
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

void Output::EndProgress() {
  if (progressOpen_) std::fputc('\n', stderr);
  std::fflush(stderr);
  progressOpen_ = false;
  progressWidth_ = 0;
  lastProgressMs_ = -1;
}

}  // namespace drux::tool
