// A recording's values as its property store gives them.

#include <cstring>

#include "platform/file_time.h"
#include "platform/local_time.h"
#include "rec/dvb_to_unicode.h"
#include "rec/rec_properties.h"

namespace mw {

namespace {

bool Decoded(const std::uint8_t* field, std::size_t size, StoreValue& value) {
  static_assert(kExtendedTextSize <= kMaxTextLength);
  value.form = TextForm::Utf16;
  return DecodeDvbText(field, size, value.utf16) != 0;
}

}  // namespace

bool RecStoreTitle(const RecHeader& h, std::int64_t, StoreValue& v) {
  return Decoded(h.eventName, h.eventNameLength, v);
}

bool RecStoreSubject(const RecHeader& h, std::int64_t, StoreValue& v) {
  return Decoded(h.eventText, kEventNameAreaSize - h.eventNameLength, v);
}

// The text ends at its NUL, or at its stored length when that is one that
// the field can hold.
bool RecStoreExtendedText(const RecHeader& h, std::int64_t, StoreValue& v) {
  const std::size_t stored = h.extendedTextLength;
  const std::size_t size = stored >= 1 && stored <= kExtendedTextSize ? stored : kExtendedTextSize;
  return Decoded(h.extendedText, size, v);
}

bool RecStoreService(const RecHeader& h, std::int64_t, StoreValue& v) {
  return Decoded(h.serviceName, sizeof h.serviceName, v);
}

// The receiver keeps the event start in its local time, which is taken to be
// this PC's: the one place where that is decided.
bool RecStoreStart(const RecHeader& h, std::int64_t, StoreValue& v) {
  if (h.startMjd == 0 || h.startHour > 23 || h.startMinute > 59 || h.startSecond > 59) return false;
  constexpr std::int64_t kMjdOf1970 = 40587;
  CivilTime local = CivilDate(std::int64_t{h.startMjd} - kMjdOf1970);
  local.hour = h.startHour;
  local.minute = h.startMinute;
  std::int64_t utc = 0;
  if (!LocalTimeToUtc(local, utc)) return false;
  // Zones change on whole minutes: the seconds add alike in every zone.
  utc += h.startSecond;
  return FileTimeOf(utc, v.number);
}

bool RecStoreDuration(const RecHeader& h, std::int64_t, StoreValue& v) {
  v.number = RecDurationTicks(h);
  return v.number != 0;
}

bool RecStoreBitRate(const RecHeader& h, std::int64_t fileSize, StoreValue& v) {
  v.number = RecAverageBitRate(h, fileSize);
  return v.number != 0;
}

namespace {
constexpr std::uint16_t kRadioService = 1;
constexpr const char* kScramblingNames[] = {"free", "scrambled", "descrambled", "partly scrambled"};
}  // namespace

bool RecStoreVideoBitRate(const RecHeader& h, std::int64_t fileSize, StoreValue& v) {
  return h.serviceType != kRadioService && RecStoreBitRate(h, fileSize, v);
}

bool RecStoreProtected(const RecHeader& h, std::int64_t, StoreValue& v) {
  if (h.scrambling > 3) return false;
  // Descrambled (2) plays; partly scrambled (3) does not, whole.
  v.number = h.scrambling == 1 || h.scrambling == 3;
  return true;
}

const char* RecScramblingName(const RecHeader& h) { return h.scrambling <= 3 ? kScramblingNames[h.scrambling] : nullptr; }

const char* RecServiceName(const RecHeader& h) {
  return h.serviceType == 0 ? "tv" : h.serviceType == kRadioService ? "radio" : nullptr;
}

}  // namespace mw
