#include "rec/rec_properties.h"

#include "platform/file_time.h"
#include "rec/dvb_to_8bit.h"

namespace mw {

namespace {

template <std::size_t Size>
void CleanField(const std::uint8_t (&field)[Size], SetValue& value) {
  static_assert(Size <= kMaxTextLength);
  CleanDvbText(value.text, field, static_cast<std::int32_t>(Size));
}

}  // namespace

void RecTitle(const RecHeader& h, std::int64_t, SetValue& v) { CleanField(h.eventName, v); }
void RecSubject(const RecHeader& h, std::int64_t, SetValue& v) { CleanField(h.eventText, v); }
void RecComments(const RecHeader& h, std::int64_t, SetValue& v) { CleanField(h.extendedText, v); }
void RecService(const RecHeader& h, std::int64_t, SetValue& v) { CleanField(h.serviceName, v); }

namespace {

std::uint64_t DurationSeconds(const RecHeader& h) { return std::uint64_t{h.durationMinutes} * 60 + h.durationSeconds; }

}  // namespace

std::uint64_t RecDurationTicks(const RecHeader& h) {
  return DurationSeconds(h) * kTicksPerSecond;
}

std::uint64_t RecAverageBitRate(const RecHeader& h, std::int64_t fileSize) {
  const std::uint64_t seconds = DurationSeconds(h);
  if (seconds == 0 || fileSize < 0) return 0;
  // size * 8 / seconds without the product, which wraps for the largest
  // sizes: whole seconds' worth of bytes first, then the rest.
  const std::uint64_t size = static_cast<std::uint64_t>(fileSize);
  return size / seconds * 8 + size % seconds * 8 / seconds;
}

void RecDuration(const RecHeader& h, std::int64_t, SetValue& v) { v.number = RecDurationTicks(h); }

// VT_UI4 keeps the low 32 bits of a rate beyond it.
void RecBitRate(const RecHeader& h, std::int64_t fileSize, SetValue& v) {
  v.number = static_cast<std::uint32_t>(RecAverageBitRate(h, fileSize));
}

}  // namespace mw
