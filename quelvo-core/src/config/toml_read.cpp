/*
 * Turns a TOML document into a Config. deserialize_config first checks the text against the bounds
 * in toml_bounds, then parses it with toml++ inside a try block, and read looks up the five
 * expected tables, wraps each in a Section and lets one Section reader per key copy its value into
 * a default-built Config. Missing tables and keys keep their defaults; a wrong type ends the read
 * with a Spanish message naming the table, the key and the position. Values are not range-checked
 * here; Config::load runs sanitize on the result.
 */
#include "config/toml_read.hpp"

#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>

#include <fmt/format.h>
// The system's toml++ is a shared library built with exceptions; its parse errors are caught
// here, so nothing leaves this file as an exception.
#include <toml++/toml.h>

#include "config/toml_bounds.hpp"

namespace quelvo::config {
namespace {

using Failure = std::unexpected<std::string>;

// toml++ counts lines and columns from 1, so this points the user at the exact place in the file.
std::string where(const toml::source_region& src) {
  return fmt::format("(línea {}, columna {})", src.begin.line, src.begin.column);
}

// E.g. volume = "alto" under [player] gives "player.volume debe ser un número" followed by the
// value's own line and column.
Failure wrong(std::string_view table, std::string_view key, std::string_view expected, const toml::node& node) {
  return Failure(fmt::format("{}.{} debe ser {} {}", table, key, expected, where(node.source())));
}

// Reads one table's keys into its section; each reader leaves the field alone when the key is
// missing.
class Section {
 public:
  Section(std::string_view name, const toml::table& table) : name_(name), table_(table) {}

  std::expected<void, std::string> text(std::string_view key, std::string& out) const {
    const toml::node* n = table_.get(key);
    // A missing key is success and leaves out untouched, so the default stays.
    if (n == nullptr) return {};
    if (const auto* v = n->as_string()) {
      out = v->get();
      return {};
    }
    return wrong(name_, key, "un texto", *n);
  }

  std::expected<void, std::string> boolean(std::string_view key, bool& out) const {
    const toml::node* n = table_.get(key);
    if (n == nullptr) return {};
    if (const auto* v = n->as_boolean()) {
      out = v->get();
      return {};
    }
    return wrong(name_, key, "true o false", *n);
  }

  template <typename Unsigned>
  std::expected<void, std::string> count(std::string_view key, Unsigned& out) const {
    const toml::node* n = table_.get(key);
    if (n == nullptr) return {};
    // Negative values and values above the target type's maximum are refused, not wrapped; the
    // cast to uint64_t runs only after the >= 0 test, so -1 never becomes a huge number.
    if (const auto* v = n->as_integer();
        v != nullptr && v->get() >= 0 && static_cast<std::uint64_t>(v->get()) <= std::numeric_limits<Unsigned>::max()) {
      out = static_cast<Unsigned>(v->get());
      return {};
    }
    return wrong(name_, key, "un entero no negativo", *n);
  }

  std::expected<void, std::string> volume(std::string_view key, float& out) const {
    const toml::node* n = table_.get(key);
    if (n == nullptr) return {};
    // Floats and integers are both accepted, so volume = 1 reads as 1.0.
    if (const auto* v = n->as_floating_point()) {
      out = to_f32(v->get());
      return {};
    }
    if (const auto* v = n->as_integer()) {
      // Large integers may round here (16777217 becomes 16777216), but any such value is far above
      // 1.0 and sanitize resets it anyway.
      out = static_cast<float>(v->get());
      return {};
    }
    return wrong(name_, key, "un número", *n);
  }

  std::expected<void, std::string> role(std::string_view key, MinRole& out) const {
    const toml::node* n = table_.get(key);
    if (n == nullptr) return {};
    if (const auto* v = n->as_string()) {
      if (auto r = min_role_from_word(v->get())) {
        out = *r;
        return {};
      }
    }
    return wrong(name_, key, "\"todos\", \"seguidores\" o \"suscriptores\"", *n);
  }

 private:
  // Rounds to nearest as IEEE does, without the undefined cast of an out-of-range double:
  // from half an ulp above the largest float on, the result is an infinity.
  static float to_f32(double d) {
    constexpr double max = std::numeric_limits<float>::max();
    constexpr double overflow = 0x1.ffffffp+127;  // max + half an ulp (rounds to even: infinity)
    if (std::isnan(d)) return std::numeric_limits<float>::quiet_NaN();
    // Works on the magnitude and restores the sign at the end, so -1e300 gives negative infinity;
    // magnitudes between max and overflow give max, as nearest rounding would.
    double m = std::fabs(d);
    float r = m >= overflow ? std::numeric_limits<float>::infinity()
              : m > max     ? std::numeric_limits<float>::max()
                            : static_cast<float>(m);
    return std::signbit(d) ? -r : r;
  }

  std::string_view name_;
  const toml::table& table_;
};

// The table of that name, an empty table when missing, or an error when it is another kind.
std::expected<const toml::table*, std::string> table_of(const toml::table& doc, std::string_view name) {
  // The static empty table gives a missing section an address that outlives the call, and every
  // key in it reads as missing.
  static const toml::table empty;
  const toml::node* n = doc.get(name);
  if (n == nullptr) return &empty;
  if (const auto* t = n->as_table()) return t;
  // A top-level key of another kind, such as chat = 5, is an error rather than a missing table.
  return Failure(fmt::format("{} debe ser una tabla {}", name, where(n->source())));
}

std::expected<Config, std::string> read(const toml::table& doc) {
  Config c;
  auto chat = table_of(doc, "chat");
  if (!chat) return Failure(chat.error());
  auto command = table_of(doc, "command");
  if (!command) return Failure(command.error());
  auto player = table_of(doc, "player");
  if (!player) return Failure(player.error());
  auto limits = table_of(doc, "limits");
  if (!limits) return Failure(limits.error());
  auto tools = table_of(doc, "tools");
  if (!tools) return Failure(tools.error());

  const Section s_chat("chat", **chat), s_command("command", **command), s_player("player", **player),
      s_limits("limits", **limits), s_tools("tools", **tools);
  // Every reader runs while the array is built, in the listed order; the loop then reports only
  // the first failure in this list, and the partly filled Config is discarded.
  std::expected<void, std::string> steps[] = {
      s_chat.text("ws_url", c.chat.ws_url),
      s_command.text("prefix", c.command.prefix),
      s_command.role("min_role", c.command.min_role),
      s_command.boolean("allow_urls", c.command.allow_urls),
      s_player.volume("volume", c.player.volume),
      s_player.count("max_track_seconds", c.player.max_track_seconds),
      s_limits.count("user_cooldown_seconds", c.limits.user_cooldown_seconds),
      s_limits.count("max_queue", c.limits.max_queue),
      s_limits.count("max_per_user_in_queue", c.limits.max_per_user_in_queue),
      s_limits.count("max_download_mb", c.limits.max_download_mb),
      s_tools.text("ytdlp_path", c.tools.ytdlp_path),
  };
  for (auto& step : steps) {
    if (!step) return Failure(std::move(step.error()));
  }
  return c;
}

}  // namespace

std::expected<Config, std::string> deserialize_config(std::string_view document) {
  // What the library cannot take safely never reaches it.
  if (auto bounds = check_toml_bounds(document); !bounds) return Failure(std::move(bounds.error()));
  try {
    // read copies each string into the Config, so nothing refers into doc once this returns.
    toml::table doc = toml::parse(document);
    return read(doc);
  } catch (const toml::parse_error& e) {
    // Parse errors keep the library's description plus the position; other standard exceptions,
    // such as bad_alloc, keep their own text.
    return Failure(fmt::format("{} {}", e.description(), where(e.source())));
  } catch (const std::exception& e) {
    return Failure(e.what());
  } catch (...) {
    return Failure("error desconocido del lector de TOML");
  }
}

}  // namespace quelvo::config
