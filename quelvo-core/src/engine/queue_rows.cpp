/*
 * Implements copy-on-write rows. `chunks_` points to a const list of const chunks. Each edit
 * copies the pointer list through `edit_chunks`, builds a new chunk only where rows change, and
 * installs the result with `adopt`. Older copies keep the list and chunks they had. Index lookups
 * go through `locate`, which subtracts chunk sizes in turn.
 */
#include "engine/queue_rows.hpp"

#include <algorithm>
#include <utility>

namespace quelvo::engine {

QueueRows::QueueRows(std::initializer_list<QueueRow> rows) {
  for (const QueueRow& r : rows) push_back(r);
}

const QueueRow& QueueRows::operator[](std::size_t i) const noexcept {
  const Place p = locate(i);
  return (*(*chunks_)[p.chunk])[p.row];
}

QueueRows::Place QueueRows::locate(std::size_t i) const noexcept {
  std::size_t chunk = 0;
  // This relies on `i` < size() and on no chunk being empty. With chunks of 32 and 5 rows, i = 34
  // gives chunk 1, row 2.
  while (i >= (*chunks_)[chunk]->size()) {
    i -= (*chunks_)[chunk]->size();
    ++chunk;
  }
  return Place{chunk, i};
}

QueueRows::Chunks QueueRows::edit_chunks() const { return chunks_ ? *chunks_ : Chunks{}; }

void QueueRows::adopt(Chunks chunks, std::size_t size) {
  size_ = size;
  // An empty value holds a null list, including after removing its last chunk.
  chunks_ = size == 0 ? nullptr : std::make_shared<const Chunks>(std::move(chunks));
}

void QueueRows::push_back(QueueRow row) {
  Chunks chunks = edit_chunks();
  // With room in the last chunk, that chunk is copied with the new row added. Otherwise a new
  // chunk is reserved to full size for later appends.
  if (!chunks.empty() && chunks.back()->size() < CHUNK_ROWS) {
    Chunk last = *chunks.back();
    last.push_back(std::move(row));
    chunks.back() = std::make_shared<const Chunk>(std::move(last));
  } else {
    Chunk fresh;
    fresh.reserve(CHUNK_ROWS);
    fresh.push_back(std::move(row));
    chunks.push_back(std::make_shared<const Chunk>(std::move(fresh)));
  }
  adopt(std::move(chunks), size_ + 1);
}

void QueueRows::push_front(QueueRow row) {
  Chunks chunks = edit_chunks();
  // A front chunk with room is rebuilt with the row first. Otherwise a one-row chunk is added in
  // front, so chunks of any size may appear anywhere.
  if (!chunks.empty() && chunks.front()->size() < CHUNK_ROWS) {
    Chunk first;
    first.reserve(chunks.front()->size() + 1);
    first.push_back(std::move(row));
    first.insert(first.end(), chunks.front()->begin(), chunks.front()->end());
    chunks.front() = std::make_shared<const Chunk>(std::move(first));
  } else {
    chunks.insert(chunks.begin(), std::make_shared<const Chunk>(Chunk{std::move(row)}));
  }
  adopt(std::move(chunks), size_ + 1);
}

void QueueRows::pop_front() { erase(0); }

void QueueRows::erase(std::size_t i) {
  const Place p = locate(i);
  Chunks chunks = edit_chunks();
  const Chunk& old = *chunks[p.chunk];
  // A one-row chunk is dropped rather than left empty, keeping every chunk non-empty for `locate`
  // and the iterator.
  if (old.size() == 1) {
    chunks.erase(chunks.begin() + static_cast<std::ptrdiff_t>(p.chunk));
  } else {
    Chunk shorter;
    shorter.reserve(old.size() - 1);
    for (std::size_t k = 0; k < old.size(); ++k)
      if (k != p.row) shorter.push_back(old[k]);
    chunks[p.chunk] = std::make_shared<const Chunk>(std::move(shorter));
  }
  adopt(std::move(chunks), size_ - 1);
}

void QueueRows::set(std::size_t i, QueueRow row) {
  const Place p = locate(i);
  Chunks chunks = edit_chunks();
  // The chunk is copied rather than changed in place, because other copies may share it.
  Chunk changed = *chunks[p.chunk];
  changed[p.row] = std::move(row);
  chunks[p.chunk] = std::make_shared<const Chunk>(std::move(changed));
  adopt(std::move(chunks), size_);
}

void QueueRows::clear() noexcept {
  chunks_.reset();
  size_ = 0;
}

bool operator==(const QueueRows& a, const QueueRows& b) {
  // Rows are compared one by one, so equal rows in different chunk layouts compare equal.
  return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace quelvo::engine
