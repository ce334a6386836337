#include "options.hpp"

#include <array>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>

namespace velkrin::client {
namespace {

using json = nlohmann::json;

enum class Field { Fullscreen, Vsync, FrameLimit, RememberName, SavedName, Skip };
constexpr std::size_t kFieldCount = 5;
constexpr std::size_t kRequired = 3;

Field field_of_key(const std::string& key) {
  if (key == "fullscreen") {
    return Field::Fullscreen;
  }
  if (key == "vsync") {
    return Field::Vsync;
  }
  if (key == "frame_limit") {
    return Field::FrameLimit;
  }
  if (key == "remember_name") {
    return Field::RememberName;
  }
  if (key == "saved_name") {
    return Field::SavedName;
  }
  return Field::Skip;
}

// Reads the top-level object or array event by event, which is how duplicate keys become visible.
class OptionsReader final : public nlohmann::json_sax<json> {
public:
  Options options;
  std::array<bool, kFieldCount> seen{};
  std::size_t array_len = 0;
  bool is_array = false;

  bool null() override { return scalar_wrong_type(); }
  bool boolean(bool v) override {
    if (const auto f = target()) {
      if (*f == Field::Fullscreen) {
        options.fullscreen = v;
      } else if (*f == Field::Vsync) {
        options.vsync = v;
      } else if (*f == Field::RememberName) {
        options.remember_name = v;
      } else {
        return false;
      }
      return true;
    }
    return skipping_ok();
  }
  bool number_integer(number_integer_t /*v*/) override { return scalar_wrong_type(); } // only negatives
  bool number_unsigned(number_unsigned_t v) override {
    if (const auto f = target()) {
      if (*f != Field::FrameLimit || v > std::numeric_limits<std::uint32_t>::max()) {
        return false;
      }
      options.frame_limit = static_cast<std::uint32_t>(v);
      return true;
    }
    return skipping_ok();
  }
  bool number_float(number_float_t /*v*/, const string_t& /*s*/) override { return scalar_wrong_type(); }
  bool string(string_t& v) override {
    if (const auto f = target()) {
      if (*f != Field::SavedName) {
        return false;
      }
      options.saved_name = v;
      return true;
    }
    return skipping_ok();
  }
  bool binary(binary_t& /*v*/) override { return false; }

  bool start_object(std::size_t /*n*/) override { return open(false); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t /*n*/) override { return open(true); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    if (depth_ != 1) {
      return true; // inside a skipped value
    }
    current_ = field_of_key(k);
    if (current_ != Field::Skip) {
      auto& was_seen = seen[static_cast<std::size_t>(current_)];
      if (was_seen) {
        return false; // a known key given twice
      }
      was_seen = true;
    }
    return true;
  }

  bool parse_error(std::size_t /*pos*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& /*e*/) override {
    return false;
  }

  [[nodiscard]] bool complete() const {
    if (is_array) {
      return array_len >= kRequired;
    }
    return seen[0] && seen[1] && seen[2];
  }

private:
  // The field a scalar at the top level fills, or nothing when the scalar is nested in a skipped value.
  std::optional<Field> target() {
    if (depth_ != 1) {
      return std::nullopt;
    }
    if (is_array) {
      if (array_len >= kFieldCount) {
        return Field::Skip; // a sixth element: rejected by the callers, which accept no Skip
      }
      return static_cast<Field>(array_len++);
    }
    return current_ == Field::Skip ? std::nullopt : std::optional<Field>(current_);
  }

  // A scalar of a type no field takes: fine inside a skipped value, an error where a field expects it.
  bool scalar_wrong_type() { return target() == std::nullopt && depth_ != 0; }
  bool skipping_ok() const { return depth_ != 0; }

  bool open(bool array) {
    if (depth_ == 0) {
      is_array = array;
      ++depth_;
      return true;
    }
    if (depth_ == 1 && (is_array || current_ != Field::Skip)) {
      return false; // a container where a field's value belongs
    }
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  Field current_ = Field::Skip;
};

void append_escaped(std::string& out, std::string_view s) {
  out += '"';
  for (const char c : s) {
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      if (static_cast<unsigned char>(c) < 0x20) {
        std::array<char, 8> buf{};
        std::snprintf(buf.data(), buf.size(), "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
        out += buf.data();
      } else {
        out += c;
      }
    }
  }
  out += '"';
}

} // namespace

Options Options::load() {
  return load_from(kOptionsFile);
}

Options Options::load_from(const std::filesystem::path& path) {
  // Plain reads: a stream would throw on a folder named like the file.
#ifdef _WIN32
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(_wfopen(path.c_str(), L"rb"), &std::fclose);
#else
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
#endif
  if (!file) {
    return {};
  }
  std::string text;
  std::array<char, 4096> chunk{};
  std::size_t n = 0;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), file.get())) > 0) {
    text.append(chunk.data(), n);
  }
  if (std::ferror(file.get()) != 0) {
    return {};
  }
  return parse(text).value_or(Options{});
}

std::optional<Options> Options::parse(std::string_view text) {
  // The JSON reader would skip a byte-order mark; the file format does not allow one.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return std::nullopt;
  }
  OptionsReader reader;
  const bool ok = json::sax_parse(text, &reader, json::input_format_t::json, /*strict=*/true,
                                  /*ignore_comments=*/false);
  if (!ok || !reader.complete()) {
    return std::nullopt;
  }
  return reader.options;
}

std::string Options::to_json() const {
  std::string out = "{\n  \"fullscreen\": ";
  out += fullscreen ? "true" : "false";
  out += ",\n  \"vsync\": ";
  out += vsync ? "true" : "false";
  out += ",\n  \"frame_limit\": ";
  out += std::to_string(frame_limit);
  out += ",\n  \"remember_name\": ";
  out += remember_name ? "true" : "false";
  out += ",\n  \"saved_name\": ";
  append_escaped(out, saved_name);
  out += "\n}";
  return out;
}

void Options::save() const {
  save_to(kOptionsFile);
}

void Options::save_to(const std::filesystem::path& path) const {
  const std::string text = to_json();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

} // namespace velkrin::client
