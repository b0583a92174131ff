/*
 * Runs the chat dump. A channel links the chat client, spawned detached on the runtime's executor,
 * to this thread. This thread blocks on recv and prints each event that carries raw text, one per
 * line with a flush. It stops when the limit is reached or the channel closes.
 */
#include "pipeline/dump_chat.hpp"

#include <type_traits>
#include <variant>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "chat/client.hpp"
#include "log/log.hpp"
#include "sync/channel.hpp"

namespace quelvo::pipeline {

namespace {
constexpr const char* TARGET = "quelvo::pipeline";
}

std::uint64_t run_dump_chat(Runtime& runtime, url::Url url, bool keep_raw, std::uint64_t limit, std::FILE* out) {
  auto [tx, rx] = sync::channel<chat::ChatMsg>();
  // Let go at once: the task ends at its next send after we close the channel, or with the
  // runtime.
  boost::asio::co_spawn(runtime.executor(), chat::run_chat_client(std::move(url), keep_raw, std::move(tx)),
                        boost::asio::detached);

  std::uint64_t count = 0;
  // With a limit of zero nothing is received and the count stays 0.
  while (count < limit) {
    auto msg = rx.recv();
    if (!msg) break;  // the client task has ended
    std::visit(
        [&](auto& m) {
          using M = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<M, chat::ChatMsg::Connected>) {
            log::info(TARGET, "conectado, esperando mensajes");
          } else if constexpr (std::is_same_v<M, chat::ChatMsg::Event>) {
            // Events without data or raw text are skipped and do not count toward the limit.
            if (m.data && m.data->raw) {
              const std::string& raw = *m.data->raw;
              std::fwrite(raw.data(), 1, raw.size(), out);
              std::fputc('\n', out);
              std::fflush(out);
              ++count;
            }
          } else if constexpr (std::is_same_v<M, chat::ChatMsg::Disconnected>) {
            log::warn(TARGET, "desconectado", {log::shown("reason", m.reason)});
          }
        },
        msg->value);
  }
  log::info(TARGET, "fin del volcado", {log::shown("eventos", count)});
  rx.close();
  return count;
}

}  // namespace quelvo::pipeline
