// Records encoded by a few threads at once, written in order.

#include "src/fast/encode_pool.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

#include "src/fast/simd_encode.h"

namespace trellic {

namespace internal {

unsigned EncodePool::ThreadsWorthStarting() {
  // The caller reads the records; the threads encode them and write the
  // text in turn (or the caller's writer thread does, for a stream without
  // a descriptor). Two keep up with the writing; a third made it slower.
  if (ProcessorsAvailable() < ENCODE_POOL_PROCESSORS) {
    return 0;
  }
  return static_cast<unsigned>(
      std::min(ProcessorsAvailable() - 2, MOST_ENCODERS));
}

EncodePool::EncodePool(BlockOutput& out, uint32_t recordBytes, Encoder encode,
                       unsigned threads)
    : out_(out),
      recordBytes_(recordBytes),
      // n bytes in records of r take at most 2n + 16 (n / r + segments)
      // characters.
      capacity_(
          (BATCH_TEXT - WIDE_ENCODE_SLACK - LINE_OVERHEAD * BATCH_SEGMENTS) *
          recordBytes / (2 * recordBytes + LINE_OVERHEAD)),
      encode_(std::move(encode)),
      threads_(std::max(threads, 1u)) {}

EncodePool::~EncodePool() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : running_) {
    thread.join();
  }
}

bool EncodePool::Start() {
  // What the output holds goes first; after that only the threads write,
  // until Finish(). An output with no descriptor gets the blocks through
  // the caller.
  writesDirectly_ = out_.WritesDirectly() && out_.Flush();
  // One being filled, one being written, one for each thread.
  batchCount_ = threads_ + 2;
  batches_.reset(new (std::nothrow) Batch[batchCount_]);
  if (batches_ == nullptr) {
    return false;
  }
  if (recordBytes_ < 1 || recordBytes_ > 256) {
    return false;
  }
  for (size_t i = 0; i < batchCount_; ++i) {
    Batch& batch = batches_[i];
    batch.text.reset(new (std::nothrow) char[BATCH_TEXT]);
    batch.bytes.reset(new (std::nothrow) uint8_t[capacity_]);
    batch.segments.reset(new (std::nothrow) Segment[BATCH_SEGMENTS]);
    if (batch.text == nullptr || batch.bytes == nullptr ||
        batch.segments == nullptr) {
      return false;
    }
  }
  try {
    for (unsigned i = 0; i < threads_; ++i) {
      running_.emplace_back([this] { Run(); });
    }
  } catch (const std::exception&) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : running_) {
      thread.join();
    }
    running_.clear();
    return false;
  }
  filling_ = &batches_[0];
  return true;
}

bool EncodePool::AddRun(uint32_t address, const uint8_t* data,
                        uint32_t length) {
  while (length > 0) {
    Batch* batch = filling_;
    Segment* last =
        batch->count > 0 ? &batch->segments[batch->count - 1] : nullptr;
    const bool continues =
        last != nullptr && uint64_t{last->address} + last->length == address;
    if (!continues && batch->count == BATCH_SEGMENTS) {
      if (!Submit()) {
        return false;
      }
      continue;
    }
    const auto take = static_cast<uint32_t>(
        std::min<size_t>(length, capacity_ - batch->used));
    if (take > 0) {
      std::memcpy(batch->bytes.get() + batch->used, data, take);
      if (continues) {
        last->length += take;
      } else {
        batch->segments[batch->count++] = {
            address, static_cast<uint32_t>(batch->used), take};
      }
      batch->used += take;
      address += take;  // past FFFFFFFF only when nothing is left
      data += take;
      length -= take;
    }
    if (length > 0) {
      // Full in the middle of a range: the batch ends at the range's last
      // record boundary, and the record begun goes on in the next one.
      uint8_t begun[256];
      const uint32_t n = TakeTail(address, begun);
      if (!Submit()) {
        return false;
      }
      if (n > 0) {
        std::memcpy(filling_->bytes.get(), begun, n);
        filling_->segments[0] = {address - n, 0, n};
        filling_->count = 1;
        filling_->used = n;
      }
    }
  }
  return true;
}

uint32_t EncodePool::TakeTail(uint32_t address, uint8_t* bytes) {
  Batch* batch = filling_;
  if (batch->count == 0) {
    return 0;
  }
  // The last segment's bytes are the last of the batch.
  Segment& last = batch->segments[batch->count - 1];
  if (uint64_t{last.address} + last.length != address) {
    return 0;
  }
  const uint32_t n = last.length % recordBytes_;
  std::memcpy(bytes, batch->bytes.get() + batch->used - n, n);
  last.length -= n;
  batch->used -= n;
  if (last.length == 0) {
    --batch->count;
  }
  return n;
}

void EncodePool::Count() {
  const Batch& batch = *filling_;
  for (size_t i = 0; i < batch.count; ++i) {
    records_ +=
        (uint64_t{batch.segments[i].length} + recordBytes_ - 1) / recordBytes_;
  }
  if (batch.count > 0) {
    const Segment& last = batch.segments[batch.count - 1];
    const uint32_t from = (last.length - 1) / recordBytes_ * recordBytes_;
    hasLast_ = true;
    lastAddress_ = last.address + from;
    lastLength_ = last.length - from;
    lastData_ = batch.bytes.get() + last.offset + from;
  }
}

bool EncodePool::Submit() {
  Count();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    filling_->state = State::READY;
    ++submitted_;
  }
  changed_.notify_all();
  // The next batch to fill was handed over batchCount_ batches ago.
  if (submitted_ - drained_ == batchCount_ && !Drain()) {
    return false;
  }
  filling_ = &batches_[submitted_ % batchCount_];
  filling_->count = 0;
  filling_->used = 0;
  return true;
}

bool EncodePool::Drain() {
  Batch& batch = batches_[drained_ % batchCount_];
  const State done = writesDirectly_ ? State::WRITTEN : State::ENCODED;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&batch, done] { return batch.state == done; });
    batch.state = State::FREE;
    failed_ = failed_ || writeFailed_;
  }
  ++drained_;
  if (!writesDirectly_) {
    out_.Put(batch.text.get(), batch.encoded);
    failed_ = failed_ || !out_.Usable();
  }
  return !failed_;
}

bool EncodePool::Finish() {
  if (filling_ == nullptr || failed_) {
    return false;
  }
  if (filling_->count > 0) {
    Count();
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      filling_->state = State::READY;
      ++submitted_;
    }
    changed_.notify_all();
  }
  while (drained_ < submitted_) {
    if (!Drain()) {
      return false;
    }
  }
  return true;
}

bool EncodePool::Last(uint32_t* address, const uint8_t** data,
                      uint32_t* length) const {
  if (!hasLast_) {
    return false;
  }
  *address = lastAddress_;
  *data = lastData_;
  *length = lastLength_;
  return true;
}

void EncodePool::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return quit_ || claimed_ < submitted_; });
    if (quit_) {
      return;
    }
    const uint64_t number = claimed_++;
    Batch& batch = batches_[number % batchCount_];
    lock.unlock();
    char* const text = batch.text.get();
    char* const end =
        encode_(text, batch.segments.get(), batch.count, batch.bytes.get());
    lock.lock();
    batch.encoded = static_cast<size_t>(end - text);
    if (writesDirectly_ && !WriteInTurn(lock, number, batch)) {
      return;
    }
    batch.state = writesDirectly_ ? State::WRITTEN : State::ENCODED;
    changed_.notify_all();
  }
}

bool EncodePool::WriteInTurn(std::unique_lock<std::mutex>& lock,
                             uint64_t number, const Batch& batch) {
  changed_.wait(lock, [this, number] { return quit_ || written_ == number; });
  if (quit_ || written_ != number) {
    return false;  // dropped, as the pool is
  }
  const bool skip = writeFailed_;
  lock.unlock();
  const bool written = skip || out_.WriteNow(batch.text.get(), batch.encoded);
  lock.lock();
  writeFailed_ = writeFailed_ || !written;
  ++written_;
  return true;
}

}  // namespace internal

}  // namespace trellic
