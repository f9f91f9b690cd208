/*
 * Asks a file's registered shell handlers for its metadata and turns the values into pairs of
 * texts, one to read and one as a JSON literal. DescribeFile and DescribeFileLegacy go from the
 * path's extension through the registry to a class id, create that handler, and give ReadStore or
 * ReadAllProperties a callback that formats values while they are still alive. DescribeDetails
 * reuses the result of DescribeFile and arranges it by a registered list. A failed lookup,
 * creation or read comes back in the report as an error text with an HRESULT. The calling thread
 * must have COM initialised first; no state is kept between calls.
 */
#include "client/conversation.h"

#include <propsys.h>
#include <shobjidl.h>
#include <thumbcache.h>

#include <objbase.h>
#include <propidl.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "client/read_store.h"
#include "handler/value_text.h"
#include "platform/file_time.h"
#include "property/json.h"
#include "property/store_table.h"

namespace mw::client {

// Works by UTF-16 unit, so a character outside the basic plane reaches AppendJsonUnit as two
// surrogates, in two calls. An empty text gives a pair of quotes.
std::wstring JsonString(const std::wstring& text) {
  std::wstring quoted = L"\"";
  for (const wchar_t c : text) AppendJsonUnit(quoted, c);
  return quoted + L"\"";
}

namespace {

using detail::Held;

// Reads one string value; a null `name` means the key's default value. `error` is set on each
// call, success included, so callers can turn it into an HRESULT. A value that is present but
// empty comes back as an empty text, not as nullopt.
std::optional<std::wstring> RegistryText(const std::wstring& key, const wchar_t* name, LONG& error,
                                        HKEY root = HKEY_CLASSES_ROOT) {
  wchar_t buffer[2048];
  // In bytes, not characters: 4096 for the 2048 units, terminator included. A longer text fails
  // with ERROR_MORE_DATA and is treated like a missing one.
  DWORD bytes = sizeof buffer;
  error = RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &bytes);
  if (error != ERROR_SUCCESS) return std::nullopt;
  return std::wstring(buffer);
}

// The shell's names of the properties this client knows.
struct KnownProperty {
  const FMTID* fmtid;
  PROPID pid;
  const wchar_t* name;
};

// A property id means something only within its set: 4 is DocAuthor, BitRate or Source depending
// on the format id, so both fields have to match. The names are also what DescribeFileLegacy
// compares with the registered FullDetails list, so a changed spelling loses the property its
// place in the order.
const KnownProperty kKnown[] = {
    {&FMTID_SummaryInformation, 2, L"DocTitle"},
    {&FMTID_SummaryInformation, 3, L"DocSubject"},
    {&FMTID_SummaryInformation, 4, L"DocAuthor"},
    {&FMTID_SummaryInformation, 6, L"DocComments"},
    {&FMTID_SummaryInformation, 9, L"RevisionNumber"},
    {&FMTID_AudioSummaryInformation, 3, L"Duration"},
    {&FMTID_AudioSummaryInformation, 4, L"BitRate"},
    {&FMTID_MediaFileSummaryInformation, 4, L"Source"},
};

// A property outside the table still gets a distinct name, its format id in braces, a slash and
// the property id, so it is shown rather than dropped.
std::wstring NameOf(REFFMTID fmtid, PROPID pid) {
  for (const auto& known : kKnown) {
    if (IsEqualGUID(*known.fmtid, fmtid) && known.pid == pid) return known.name;
  }
  // A GUID in braces takes 38 characters and a terminator, so 40 is enough.
  wchar_t guid[40];
  StringFromGUID2(fmtid, guid, 40);
  return std::wstring(guid) + L"/" + std::to_wstring(pid);
}

// Takes both spellings, the one NameOf gives and the canonical one, because Format serves both
// conversations. The name decides the unit: a VT_UI8 under another name is shown as a plain
// number.
bool IsDuration(const std::wstring& name) { return name == L"Duration" || name == L"System.Media.Duration"; }

bool IsBitRate(const std::wstring& name) {
  return name == L"BitRate" || name == L"System.Audio.EncodingBitrate" || name == L"System.Video.TotalBitrate";
}

// A FILETIME in this PC's local time, by the zone's rules for that date, as
// a person reads it; and in UTC, ISO 8601, for scripts.
Property Time(const std::wstring& name, const FILETIME& time, const std::wstring& utc) {
  SYSTEMTIME universal, local;
  if (!FileTimeToSystemTime(&time, &universal) || !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local)) {
    // The JSON null keeps the output parseable when the time cannot be converted.
    return {name, L"(not a time)", L"null"};
  }
  wchar_t shown[40];
  std::swprintf(shown, 40, L"%04u-%02u-%02u %02u:%02u", local.wYear, local.wMonth, local.wDay, local.wHour,
                local.wMinute);
  // `utc` is put between quotes without escaping, so it must hold no quotes, backslashes or
  // control characters.
  return {name, shown, L"\"" + utc + L"\""};
}

// The value as a person reads it, and as a JSON literal: durations in
// seconds, bit rates in bits per second, times in UTC.
Property Format(const std::wstring& name, const PROPVARIANT& value) {
  const ValueText written = WriteValue(value);
  wchar_t text[64];
  switch (value.vt) {
    case VT_LPWSTR:
      return {name, written.text, JsonString(written.text)};
    case VT_VECTOR | VT_LPWSTR: {
      std::wstring json = L"[";
      for (ULONG i = 0; i < value.calpwstr.cElems; ++i) {
        // A null element becomes an empty string, so the array keeps its length and positions.
        const wchar_t* element = value.calpwstr.pElems[i];
        json += (i ? L", " : L"") + JsonString(element != nullptr ? element : L"");
      }
      return {name, written.text, json + L"]"};
    }
    case VT_FILETIME:
      return Time(name, value.filetime, written.text);
    case VT_UI8:
      if (IsDuration(name)) {
        // With 10,000,000 ticks to the second, which the seven-digit fraction below goes with,
        // 54,305,000,000 ticks are 5430 seconds and 5,000,000 ticks over. That reads as 1:30:30,
        // with the fraction cut off, and gives 5430.5000000 in JSON.
        const ULONGLONG seconds = value.uhVal.QuadPart / kTicksPerSecond;
        std::swprintf(text, 64, L"%llu:%02llu:%02llu", seconds / 3600, seconds / 60 % 60, seconds % 60);
        const ULONGLONG fraction = value.uhVal.QuadPart % kTicksPerSecond;
        wchar_t number[40];
        if (fraction == 0) {
          std::swprintf(number, 40, L"%llu", seconds);
        } else {
          // The zero padding matters: 5 ticks over must become .0000005, not .5.
          std::swprintf(number, 40, L"%llu.%07llu", seconds, fraction);
        }
        return {name, text, number};
      }
      return {name, written.text, written.text};
    case VT_UI4:
      if (IsBitRate(name)) {
        // 128000 reads as "128.000 kbit/s", while the JSON keeps 128000.
        std::swprintf(text, 64, L"%.3f kbit/s", value.ulVal / 1000.0);
        return {name, text, written.text};
      }
      return {name, written.text, written.text};
    case VT_BOOL:
      // VARIANT_TRUE is -1, so the test is for nonzero, not for 1.
      return {name, value.boolVal ? L"Yes" : L"No", value.boolVal ? L"true" : L"false"};
    case VT_I2:
      return {name, written.text, written.text};
    // A type without a case here is named instead of shown; the text is quoted, so the JSON stays
    // valid.
    default: {
      const std::wstring unknown = L"(type " + written.text + L")";
      return {name, unknown, JsonString(unknown)};
    }
  }
}

// The name for a key of the property store; NameOf does the same for the legacy property sets. An
// unknown key becomes its GUID, a space and its id.
std::wstring KeyName(const PROPERTYKEY& key) {
  FormatId fmtid;
  // Copies the bytes as they lie, so FormatId must have the layout of a GUID and be no larger.
  std::memcpy(&fmtid, &key.fmtid, sizeof fmtid);
  // Widens char by char, which is right only for ASCII names.
  if (const char* name = NameOfKey(fmtid, key.pid)) return std::wstring(name, name + std::strlen(name));
  wchar_t guid[40];
  StringFromGUID2(key.fmtid, guid, 40);
  return std::wstring(guid) + L" " + std::to_wstring(key.pid);
}

// Clears the properties because a read can fail after some values have already been visited; a
// failed report then never carries half a list. The path stays, for the message.
FileReport Failure(FileReport report, HRESULT hr, std::wstring error) {
  report.result = hr;
  report.error = std::move(error);
  report.properties.clear();
  return report;
}

// The extension with its dot, or nothing. Searching for dots and separators together keeps a dot
// in a folder's name out: for `a.b\c` the last hit is the backslash, so the result is empty.
std::wstring ExtensionOf(const std::wstring& path) {
  const std::size_t dot = path.find_last_of(L".\\/");
  return dot != std::wstring::npos && path[dot] == L'.' ? path.substr(dot) : L"";
}

bool FullPath(const std::wstring& path, wchar_t (&full)[MAX_PATH]) {
  const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
  // On success the length excludes the terminator; when the buffer is too small it is the size
  // needed, terminator included. Hence a result of MAX_PATH or more means that `full` was not
  // filled.
  return length != 0 && length < MAX_PATH;
}

// Display names of the properties and groups this client knows, as
// Explorer shows them; Wine has no property descriptions to ask.
struct DisplayName {
  const wchar_t* canonical;
  const wchar_t* shown;
};

const DisplayName kDisplayNames[] = {
    {L"System.PropGroup.Description", L"Description"},
    {L"System.PropGroup.RecordedTV", L"Recorded TV"},
    {L"System.PropGroup.Media", L"Media"},
    {L"System.PropGroup.Origin", L"Origin"},
    {L"System.PropGroup.Content", L"Content"},
    {L"System.PropGroup.FileSystem", L"File"},
    {L"System.Title", L"Title"},
    {L"System.Subject", L"Subject"},
    {L"System.Comment", L"Comments"},
    {L"System.Author", L"Authors"},
    {L"System.Document.RevisionNumber", L"Revision number"},
    {L"System.RecordedTV.StationName", L"Station"},
    {L"System.RecordedTV.RecordingTime", L"Broadcast date"},
    {L"System.RecordedTV.EpisodeName", L"Episode name"},
    {L"System.RecordedTV.ProgramDescription", L"Program description"},
    {L"System.DRM.IsProtected", L"Protected"},
    {L"System.Media.Duration", L"Length"},
    {L"System.Video.TotalBitrate", L"Total bitrate"},
    {L"System.Audio.EncodingBitrate", L"Bit rate"},
    {L"System.ItemNameDisplay", L"Name"},
    {L"System.ItemTypeText", L"Item type"},
    {L"System.ItemFolderPathDisplay", L"Folder path"},
    {L"System.Size", L"Size"},
    {L"System.DateCreated", L"Date created"},
    {L"System.DateModified", L"Date modified"},
    {L"System.FileAttributes", L"Attributes"},
    {L"System.FileOwner", L"Owner"},
};

// A name without an entry is returned as it is, so a listed property that the table lacks still
// appears, under its canonical name.
std::wstring Shown(const std::wstring& canonical) {
  for (const auto& name : kDisplayNames) {
    if (canonical == name.canonical) return name.shown;
  }
  return canonical;
}

// The file type that Explorer takes for an extension: the program the user
// chose, or the one the extension names.
std::optional<std::wstring> FileTypeOf(const std::wstring& extension) {
  LONG error = 0;
  if (auto chosen = RegistryText(L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\" + extension +
                                     L"\\UserChoice",
                                 L"ProgId", error, HKEY_CURRENT_USER)) {
    return chosen;
  }
  return RegistryText(extension, nullptr, error);
}

// The list `view` of the association array: the file type, then
// SystemFileAssociations, then *; the most specific one that has it.
std::wstring AssociatedList(const std::wstring& extension, const wchar_t* view) {
  // Order is precedence. The first key that has the value supplies the whole list, even an empty
  // one; lists are not merged.
  std::vector<std::wstring> keys;
  if (auto type = FileTypeOf(extension)) keys.push_back(*type);
  keys.push_back(L"SystemFileAssociations\\" + extension);
  keys.push_back(L"*");
  for (const auto& key : keys) {
    LONG error = 0;
    if (auto list = RegistryText(key, view, error)) return *list;
  }
  return {};
}

// The names of a list such as "prop:Name;Type;DocTitle", without the marks
// for "hide when empty" (*) and "no label" (~).
std::vector<std::wstring> ListNames(std::wstring list) {
  if (list.rfind(L"prop:", 0) == 0) list.erase(0, 5);
  std::vector<std::wstring> names;
  std::size_t start = 0;
  // `start` passes the size after the last name, which ends the loop. "prop:*A;~B" loses its
  // prefix and has 5 characters left: the first name ends at 2, the second starts at 3 and ends at
  // 5, and `start` becomes 6.
  while (start <= list.size() && !list.empty()) {
    const std::size_t end = std::min(list.find(L';', start), list.size());
    std::wstring name = list.substr(start, end - start);
    // For a name made of marks alone the search gives npos, which erases all of it; the next line
    // then skips it, like the empty name between two semicolons.
    name.erase(0, name.find_first_not_of(L"*~"));
    if (!name.empty()) names.push_back(name);
    start = end + 1;
  }
  return names;
}

}  // namespace

// The file type's thumbnail of `full`, as Explorer asks for one; nothing
// where there is no handler or it gives none.
void DescribeThumbnail(FileReport& report, const std::wstring& extension, const wchar_t* full) {
  LONG error = 0;
  const auto progId = RegistryText(extension, nullptr, error);
  // The subkey is the interface id of IThumbnailProvider, the same GUID as kThumbnailProvider
  // below, so the two must agree.
  const auto handler =
      progId ? RegistryText(*progId + L"\\ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}", nullptr, error)
             : std::nullopt;
  CLSID clsid;
  if (!handler || FAILED(CLSIDFromString(handler->c_str(), &clsid))) return;
  static const IID kThumbnailProvider = {0xe357fccd, 0xa995, 0x4576, {0xb0, 0x1f, 0x23, 0x46, 0x30, 0x15, 0x4e, 0x96}};
  // Initialize has to succeed before GetThumbnail is asked. A handler that does not offer
  // IInitializeWithFile gives no thumbnail here.
  Held<IInitializeWithFile> init;
  Held<IThumbnailProvider> provider;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IInitializeWithFile, init.out_void())) ||
      FAILED(init->Initialize(full, STGM_READ)) || FAILED(init->QueryInterface(kThumbnailProvider, provider.out_void()))) {
    return;
  }
  HBITMAP bitmap = nullptr;
  WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
  // 256 is the size asked for; what is reported is the size of the bitmap that came back.
  if (FAILED(provider->GetThumbnail(256, &bitmap, &alpha)) || bitmap == nullptr) return;
  BITMAP shape{};
  if (GetObjectW(bitmap, sizeof shape, &shape) == static_cast<int>(sizeof shape)) {
    report.thumbnailWidth = shape.bmWidth;
    report.thumbnailHeight = shape.bmHeight;
  }
  // The caller owns the bitmap that GetThumbnail returns, so it is deleted whether or not its size
  // could be read.
  DeleteObject(bitmap);
}

FileReport DescribeFile(const std::wstring& path) {
  FileReport report;
  report.path = path;
  const std::wstring extension = ExtensionOf(path);
  // Stands for a path without an extension, where the registry is never asked: the report then
  // carries 0x80070002 instead of a success code.
  LONG error = ERROR_FILE_NOT_FOUND;
  const auto handler =
      extension.empty() ? std::nullopt
                        : RegistryText(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\PropertySystem\\PropertyHandlers\\" +
                                           extension,
                                       nullptr, error, HKEY_LOCAL_MACHINE);
  if (!handler) {
    return Failure(report, HRESULT_FROM_WIN32(error), L"no property handler is registered for \"" + extension + L"\"");
  }
  CLSID clsid;
  HRESULT hr = CLSIDFromString(handler->c_str(), &clsid);
  if (FAILED(hr)) return Failure(report, hr, L"the property handler of " + extension + L" is not a class id");
  wchar_t full[MAX_PATH];
  if (!FullPath(path, full)) return Failure(report, HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME), L"bad path");

  // Asks for IUnknown only, because ReadStore itself tries the stream interface first and the file
  // interface after it.
  Held<IUnknown> store;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, store.out_void());
  if (FAILED(hr)) return Failure(report, hr, L"the property handler cannot be created");
  // Formats at once, since ReadStore clears the value as soon as the callback returns.
  hr = ReadStore(store.get(), full, [&](const PROPERTYKEY& key, const PROPVARIANT& value) {
    report.properties.push_back(Format(KeyName(key), value));
  });
  // The one text covers each step of ReadStore, opening the stream on the file included; the
  // HRESULT tells them apart.
  if (FAILED(hr)) return Failure(report, hr, L"the property handler refused the file");
  DescribeThumbnail(report, extension, full);
  return report;
}

FileReport DescribeFileLegacy(const std::wstring& path) {
  FileReport report;
  report.path = path;
  const std::wstring extension = ExtensionOf(path);
  LONG error = 0;
  const auto progId = extension.empty() ? std::nullopt : RegistryText(extension, nullptr, error);
  if (!progId) return Failure(report, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), L"no file type is registered for \"" + extension + L"\"");
  // Two lookups: the extension's default value names the file type, and the handler is registered
  // under that type, not under the extension.
  const auto handler = RegistryText(*progId + L"\\ShellEx\\PropertyHandler", nullptr, error);
  if (!handler) return Failure(report, HRESULT_FROM_WIN32(error), L"no property handler is registered for " + *progId);
  CLSID clsid;
  HRESULT hr = CLSIDFromString(handler->c_str(), &clsid);
  if (FAILED(hr)) return Failure(report, hr, L"the property handler of " + *progId + L" is not a class id");

  wchar_t full[MAX_PATH];
  if (!FullPath(path, full)) return Failure(report, HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME), L"bad path");

  Held<IPersistFile> file;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistFile, file.out_void());
  if (FAILED(hr)) return Failure(report, hr, L"the property handler cannot be created");
  std::vector<Property> found;
  hr = ReadAllProperties(file.get(), full, [&](REFFMTID fmtid, PROPID pid, const PROPVARIANT& value) {
    // ReadAllProperties requests the code page with every set; it describes how texts are stored
    // and is not metadata to show.
    if (pid == PID_CODEPAGE) return;
    found.push_back(Format(NameOf(fmtid, pid), value));
  });
  if (FAILED(hr)) return Failure(report, hr, L"the property handler refused the file");

  // The order of the registered details list first, then the rest as found.
  LONG listError = 0;
  // Takes each listed property out of `found`, then appends what is left. Found A, B, C with the
  // list "C;A" gives C, A, B; without a list the order stays as found. Erasing invalidates the
  // iterator, so the inner loop must break there.
  for (const auto& column : ListNames(RegistryText(*progId, L"FullDetails", listError).value_or(L""))) {
    for (auto it = found.begin(); it != found.end(); ++it) {
      if (it->name == column) {
        report.properties.push_back(*it);
        found.erase(it);
        break;
      }
    }
  }
  for (auto& rest : found) report.properties.push_back(std::move(rest));
  return report;
}

FileReport DescribeDetails(const std::wstring& path) {
  FileReport values = DescribeFile(path);
  // A failed read is returned whole, so the caller sees DescribeFile's own error. Beyond this
  // point the extension is not empty.
  if (!values.error.empty()) return values;
  const std::wstring extension = ExtensionOf(path);
  const std::size_t slash = path.find_last_of(L"\\/");
  const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  // Appended after the handler's values. The search below stops at the first match, so a value of
  // the same name from the handler wins.
  values.properties.push_back({L"System.ItemNameDisplay", name, JsonString(name)});
  LONG error = 0;
  if (auto type = FileTypeOf(extension)) {
    if (auto text = RegistryText(*type, nullptr, error)) values.properties.push_back({L"System.ItemTypeText", *text, JsonString(*text)});
  }
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes)) {
    // Widened before the shift, which would otherwise exceed the 32 bits of the high half. High 1
    // and low 0 make 4294967296 bytes.
    const ULONGLONG size = (ULONGLONG{attributes.nFileSizeHigh} << 32) | attributes.nFileSizeLow;
    values.properties.push_back({L"System.Size", std::to_wstring(size) + L" bytes", std::to_wstring(size)});
  }

  FileReport report;
  report.path = path;
  std::size_t group = std::wstring::npos;  // where the heading of the group being filled stands
  for (const auto& listed : ListNames(AssociatedList(extension, L"FullDetails"))) {
    if (listed.rfind(L"System.PropGroup.", 0) == 0) {
      // A heading that is still the last entry got no property, so it is removed before the next
      // one is added: with the heading at index 3 and 4 entries, nothing followed it.
      if (group != std::wstring::npos && group + 1 == report.properties.size()) report.properties.pop_back();
      group = report.properties.size();
      report.properties.push_back({Shown(listed), L"", L"null", true});
      continue;
    }
    for (const auto& value : values.properties) {
      if (value.name != listed) continue;
      report.properties.push_back({Shown(listed), value.value, value.json});
      break;
    }
  }
  // The last group has no heading after it to trigger the check in the loop.
  if (group != std::wstring::npos && group + 1 == report.properties.size()) report.properties.pop_back();
  return report;
}

}  // namespace mw::client
