/*
 * Builds a notice in one pass. The output is reserved at the pattern's size plus every argument's
 * size. Each "{}" is then filled in turn, and the byte range [begin, end) of each argument marked
 * `inserted` is recorded.
 */
#include "engine/notice_text.hpp"

namespace quelvo::engine {

NoticeText compose_notice(std::string_view pattern, std::initializer_list<NoticeArg> args) {
  NoticeText out;
  std::size_t size = pattern.size();
  for (const NoticeArg& a : args) size += a.text.size();
  out.text.reserve(size);
  auto arg = args.begin();
  for (std::size_t at = 0;;) {
    // When the arguments run out, no further search is made, so the rest of the pattern is copied
    // verbatim. For example, "{} and {}" with the single argument "a" gives "a and {}".
    const std::size_t field = arg == args.end() ? std::string_view::npos : pattern.find("{}", at);
    out.text.append(pattern.substr(at, field == std::string_view::npos ? std::string_view::npos : field - at));
    if (field == std::string_view::npos) break;
    const auto begin = static_cast<std::uint32_t>(out.text.size());
    out.text.append(arg->text);
    if (arg->inserted) out.inserted.add({begin, static_cast<std::uint32_t>(out.text.size())});
    ++arg;
    at = field + 2;
  }
  return out;
}

}  // namespace quelvo::engine
