#pragma once
// QueueRow and QueueRows: the lines of the window's queue list.
//
// QueueRows is an immutable-once-shared sequence: its rows live in small chunks held by shared
// pointers, and a copy shares every chunk, so the window's per-frame copy of the shared state
// costs one reference count whatever the length. An edit (append, take the first, replace or
// remove one row) rebuilds only the chunk it touches and the short list of chunk pointers;
// every other copy keeps the rows it had. So the engine republishes a queue of hundreds of
// entries at the cost of a few dozen rows, not of every row.
//
// A value is used by one thread at a time; copies of it may go to any thread and be read there.
#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "engine/shared_text.hpp"

namespace quelvo::engine {

// One line of the window's queue list.
struct QueueRow {
  SharedText title;  // the track's title once resolved, else the request's text
  SharedText requester;
  std::optional<std::chrono::nanoseconds> duration;  // known once downloaded
  bool downloaded = false;

  friend bool operator==(const QueueRow&, const QueueRow&) = default;
};

class QueueRows {
  using Chunk = std::vector<QueueRow>;  // never changed once a QueueRows holds it
  using Chunks = std::vector<std::shared_ptr<const Chunk>>;

 public:
  // Rows per chunk at most: an edit copies up to this many rows and one pointer per chunk.
  static constexpr std::size_t CHUNK_ROWS = 32;

  QueueRows() noexcept = default;
  QueueRows(std::initializer_list<QueueRow> rows);

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  // Row i (i < size()); finding it walks the chunk list, a few dozen steps at most.
  const QueueRow& operator[](std::size_t i) const noexcept;

  void push_back(QueueRow row);
  void push_front(QueueRow row);
  void pop_front();  // not empty
  void erase(std::size_t i);  // i < size()
  void set(std::size_t i, QueueRow row);  // i < size()
  void clear() noexcept;

  // Whether both share all their rows (one is an unchanged copy of the other).
  bool shares_with(const QueueRows& other) const noexcept { return chunks_ == other.chunks_; }

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = QueueRow;
    using difference_type = std::ptrdiff_t;
    using pointer = const QueueRow*;
    using reference = const QueueRow&;

    const_iterator() noexcept = default;
    reference operator*() const noexcept { return (*(*chunks_)[chunk_])[row_]; }
    pointer operator->() const noexcept { return &**this; }
    const_iterator& operator++() noexcept {
      if (++row_ == (*chunks_)[chunk_]->size()) {
        ++chunk_;
        row_ = 0;
      }
      return *this;
    }
    const_iterator operator++(int) noexcept {
      auto old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) noexcept {
      return a.chunk_ == b.chunk_ && a.row_ == b.row_;
    }

   private:
    friend class QueueRows;
    const_iterator(const Chunks* chunks, std::size_t chunk) noexcept : chunks_(chunks), chunk_(chunk) {}
    const Chunks* chunks_ = nullptr;
    std::size_t chunk_ = 0;
    std::size_t row_ = 0;
  };
  const_iterator begin() const noexcept { return const_iterator(chunks_.get(), 0); }
  const_iterator end() const noexcept { return const_iterator(chunks_.get(), chunks_ ? chunks_->size() : 0); }

  friend bool operator==(const QueueRows& a, const QueueRows& b);

 private:
  struct Place {
    std::size_t chunk;
    std::size_t row;
  };
  Place locate(std::size_t i) const noexcept;
  // A new chunk list to edit: the current one's pointers (shared chunks), or an empty list.
  Chunks edit_chunks() const;
  void adopt(Chunks chunks, std::size_t size);

  std::shared_ptr<const Chunks> chunks_;  // null when empty; no chunk in it is empty
  std::size_t size_ = 0;
};

}  // namespace quelvo::engine
