#include "rec/rec_properties.h"

#include "rec/dvb_text.h"

namespace mw {

namespace {

template <std::size_t Size>
void CleanField(const std::uint8_t (&field)[Size], PropertyValue& value) {
  static_assert(Size <= kMaxTextLength);
  CleanDvbText(value.text, field, static_cast<std::int32_t>(Size));
}

}  // namespace

void RecTitle(const RecHeader& h, std::int64_t, PropertyValue& v) { CleanField(h.eventName, v); }
void RecSubject(const RecHeader& h, std::int64_t, PropertyValue& v) { CleanField(h.eventText, v); }
void RecComments(const RecHeader& h, std::int64_t, PropertyValue& v) { CleanField(h.extendedText, v); }
void RecService(const RecHeader& h, std::int64_t, PropertyValue& v) { CleanField(h.serviceName, v); }

std::uint64_t RecDurationTicks(const RecHeader& h) {
  constexpr std::uint64_t kHundredNanosecondsPerMinute = 600000000;
  return h.durationMinutes * kHundredNanosecondsPerMinute;
}

std::uint32_t RecAverageBitRate(const RecHeader& h, std::int64_t fileSize) {
  if (h.durationMinutes == 0) return 0;
  // A size is never negative, so unsigned arithmetic gives the same quotient
  // without the overflow a signed product could have.
  const std::uint64_t bits = static_cast<std::uint64_t>(fileSize) * 8;
  const std::uint64_t seconds = std::uint64_t{h.durationMinutes} * 60;
  return static_cast<std::uint32_t>(bits / seconds);
}

void RecDuration(const RecHeader& h, std::int64_t, PropertyValue& v) { v.number = RecDurationTicks(h); }

void RecBitRate(const RecHeader& h, std::int64_t fileSize, PropertyValue& v) {
  v.number = RecAverageBitRate(h, fileSize);
}

}  // namespace mw
