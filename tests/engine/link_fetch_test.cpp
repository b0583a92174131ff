// What was checked is what is fetched: texts that URL parsers are known to read differently go
// from a chat comment through the request check to the real yt-dlp, every connection of which
// goes through a recording proxy that lets nothing through. yt-dlp may only try the host that
// the check accepted; a listener on the address hidden in the text must see nothing.
#include "engine/ports.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/request.hpp"
#include "resolver/resolve.hpp"
#include "support/connection_recorder.hpp"
#include "support/offline_ytdlp.hpp"
#include "support/temp_dir.hpp"
#include "support/ytdlp_runs.hpp"
#include "url/url.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace quelvo::engine {
namespace {

using quelvo::testing::ConnectionRecorder;
using quelvo::testing::OfflineYtdlp;
using quelvo::testing::TempDir;

std::expected<resolver::ResolvedTrack, resolver::ResolveError> resolve(const resolver::YtdlpResolver& r,
                                                                        resolver::TrackRequest request) {
  boost::asio::io_context ioc;
  auto result = boost::asio::co_spawn(ioc, r.resolve(std::move(request)), boost::asio::use_future);
  ioc.run();
  return result.get();
}

// Debian's yt-dlp, then the current one.
class LinkFetch : public ::testing::TestWithParam<quelvo::testing::YtdlpCopy> {
 protected:
  void SetUp() override {
    QUELVO_SKIP_UNLESS_RUNS(GetParam());
    yt.add_online_through(proxy.url());
    resolver.ytdlp_program = yt.program();
    resolver.cache.dir = dir / "cache";
  }
  void TearDown() override {
    if (HasFailure()) ADD_FAILURE() << "yt-dlp runs of this test:\n" << quelvo::testing::ytdlp_runs(runs);
  }
  // "{}" in a text stands for the port of the address hidden in it.
  std::string with_port(const std::string& text) const { return fmt::format(fmt::runtime(text), hidden.port()); }

  // The hosts that yt-dlp asked the proxy for ("host:port"), and the whole record to print.
  std::vector<std::string> proxied_hosts(std::string& record, std::size_t from = 0) const {
    std::vector<std::string> hosts;
    const auto lines = proxy.lines();
    for (std::size_t i = from; i < lines.size(); ++i) {
      const auto& line = lines[i];
      record += "  proxy saw: " + line + "\n";
      const auto sp = line.find(' ');
      const auto sp2 = line.find(' ', sp + 1);
      std::string target = line.substr(sp + 1, sp2 - sp - 1);
      if (line.starts_with("CONNECT ")) {
        hosts.push_back(target);
      } else if (auto u = url::parse(target); u && u->host) {
        hosts.push_back(u->host->text + ":" + (u->port ? std::to_string(*u->port) : "80"));
      } else {
        hosts.push_back(line);
      }
    }
    return hosts;
  }

  log::Capture runs;
  TempDir dir;
  OfflineYtdlp yt{GetParam()};
  ConnectionRecorder proxy;
  ConnectionRecorder hidden;  // the address that a differing parser would find in the text
  resolver::YtdlpResolver resolver;
};

TEST_P(LinkFetch, YtdlpOnlyEverTriesTheCheckedHost) {
  const std::vector<std::string> texts = {
      "https://www.youtube.com\\@127.0.0.1:{}/watch?v=abc123DEF45",      // "\" is "/" for the URL Standard only
      "https://www.youtube.com\\\\127.0.0.1:{}/watch?v=abc123DEF45",
      "https://www.youtube.com:443\\@127.0.0.1:{}/watch?v=abc123DEF45",
      "https://www.youtube.com?@127.0.0.1:{}/watch?v=abc123DEF45",       // "@" inside the query
      "https://www.youtube.com#@127.0.0.1:{}/watch?v=abc123DEF45",       // and inside the fragment
      "https://www.youtube%2Ecom\\@127.0.0.1:{}/watch?v=abc123DEF45",    // a percent-encoded dot in the host
      "https://www\uFF0Eyoutube\uFF0Ecom\\@127.0.0.1:{}/watch?v=abc123DEF45",       // full-width dots
      "https://\uFF37\uFF37\uFF37.youtube.com\\@127.0.0.1:{}/watch?v=abc123DEF45",  // full-width letters
      "https://www.you\ttube.com\\@127.0.0.1:{}/watch?v=abc123DEF45",  // the comment's tab is removed
      "https://WWW.YOUTUBE.COM\\@127.0.0.1:{}/watch?v=abc123DEF45",
      "https://www.youtube.com/watch?v=abc123DEF45#__youtubedl_smuggle=%7B%22to_generic%22%3A1%7D\\@127.0.0.1:{}",
  };
  for (const auto& pattern : texts) {
    const std::string typed = with_port(pattern);
    SCOPED_TRACE(typed);
    auto query = parse_request("!dj", true, "!dj " + typed);
    ASSERT_TRUE(query) << text(query.error());
    ASSERT_TRUE(query->is_url);
    const auto checked = url::parse(query->text);
    ASSERT_TRUE(checked && checked->host);
    const std::string allowed = checked->host->text + ":443";

    const auto before = proxy.lines().size();
    auto result = resolve(resolver, track_request_of(*query));
    EXPECT_FALSE(result);  // nothing gets through the proxy
    std::string record;
    const auto hosts = proxied_hosts(record, before);
    EXPECT_FALSE(hosts.empty()) << "yt-dlp tried no connection at all, so this case shows nothing\n" << record;
    for (const auto& h : hosts) EXPECT_EQ(h, allowed) << "yt-dlp was given: " << track_request_of(*query).text << "\n" << record;
  }
  EXPECT_TRUE(hidden.lines().empty()) << hidden.lines().size() << " connection(s) reached the hidden address";
}

// The control: the same real yt-dlp, given the text as it was typed, does go for the hidden
// address, so the table above would show a fault.
TEST_P(LinkFetch, TheTypedTextWouldReachTheHiddenAddress) {
  const std::string typed = with_port("https://www.youtube.com\\@127.0.0.1:{}/watch?v=abc123DEF45");
  ASSERT_TRUE(check_request_url(typed));
  EXPECT_FALSE(resolve(resolver, {typed, true}));
  std::string record;
  const auto hosts = proxied_hosts(record);
  EXPECT_NE(std::find(hosts.begin(), hosts.end(), "127.0.0.1:" + std::to_string(hidden.port())), hosts.end())
      << record;
}

INSTANTIATE_TEST_SUITE_P(Ytdlp, LinkFetch, ::testing::ValuesIn(quelvo::testing::ytdlp_copies()),
                         quelvo::testing::YtdlpCopyName());

TEST(TrackRequestOf, ALinkGoesAsItsCheckedFormAndASearchAsItsText) {
  auto link = parse_request("!dj", true, "!dj HTTPS://www.youtube.com\\watch?v=x#t=3");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->text, "HTTPS://www.youtube.com\\watch?v=x#t=3");  // notices show what was typed
  const auto r = track_request_of(*link);
  EXPECT_EQ(r.text, "https://www.youtube.com/watch?v=x");
  EXPECT_TRUE(r.is_url);

  EXPECT_EQ(track_request_of(SongQuery{"https://youtu.be\\x", true, {}}).text, "https://youtu.be/x");  // built by hand
  EXPECT_FALSE(track_request_of(SongQuery{"https://evil.example/x", true, {}}).is_url);
  const auto search = track_request_of(SongQuery{"uno dos", false, {}});
  EXPECT_EQ(search.text, "uno dos");
  EXPECT_FALSE(search.is_url);
}

}  // namespace
}  // namespace quelvo::engine
