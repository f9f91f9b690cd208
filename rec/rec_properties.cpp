#include "rec/rec_properties.h"

#include "rec/dvb_text.h"

namespace mw {

namespace {

constexpr std::uint64_t kHundredNanosecondsPerMinute = 600000000;

template <std::size_t Size>
void CleanField(const std::uint8_t (&field)[Size], PropertyValue& value) {
  static_assert(Size <= kMaxTextLength);
  CleanDvbText(value.text, field, static_cast<std::int32_t>(Size));
}

void Title(const RecHeader& h, std::int64_t, PropertyValue& v) { CleanField(h.eventName, v); }
void Subject(const RecHeader& h, std::int64_t, PropertyValue& v) { CleanField(h.eventText, v); }
void Comments(const RecHeader& h, std::int64_t, PropertyValue& v) { CleanField(h.extendedText, v); }
void Service(const RecHeader& h, std::int64_t, PropertyValue& v) { CleanField(h.serviceName, v); }

void Duration(const RecHeader& h, std::int64_t, PropertyValue& v) {
  v.number = h.durationMinutes * kHundredNanosecondsPerMinute;
}

void BitRate(const RecHeader& h, std::int64_t fileSize, PropertyValue& v) {
  if (h.durationMinutes == 0) {
    v.number = 0;
    return;
  }
  // A size is never negative, so unsigned arithmetic gives the same quotient
  // without the overflow a signed product could have.
  const std::uint64_t bits = static_cast<std::uint64_t>(fileSize) * 8;
  const std::uint64_t seconds = std::uint64_t{h.durationMinutes} * 60;
  v.number = static_cast<std::uint32_t>(bits / seconds);
}

constexpr PropertyRow<RecHeader> kTable[] = {
    {kSummaryInformation, 2, ValueType::Text, Title},
    {kSummaryInformation, 3, ValueType::Text, Subject},
    {kSummaryInformation, 6, ValueType::Text, Comments},
    {kSummaryInformation, 4, ValueType::Text, Service},
    {kAudioSummaryInformation, 3, ValueType::UInt64, Duration},
    {kAudioSummaryInformation, 4, ValueType::UInt32, BitRate},
    {kMediaFileSummaryInformation, 4, ValueType::Text, Service},
};

}  // namespace

PropertyTable<RecHeader> RecProperties() { return kTable; }

}  // namespace mw
